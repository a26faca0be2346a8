// The init data handed to the guest over the floppy channel, once the VM is
// online: the client's init_data.xml as it is, or the six NAME=value lines of
// the murv format.
#include <cstdio>

#include "driver/guest_services.h"
#include "floppy/floppy_io.h"
#include "lib/fs/file_io.h"
#include "lib/log/log_msg.h"

namespace {

constexpr char INIT_DATA_XML[] = "init_data.xml";

std::string line(const char* name, const std::string& value) {
    return std::string(name) + value + "\n";
}

std::string number(const char* format, double value) {
    char buf[64];
    snprintf(buf, sizeof(buf), format, value);
    return buf;
}

}  // namespace

std::string murv_init_data_payload(const APP_INIT_DATA& init_data) {
    return line("VELTO_USERNAME=", init_data.user_name) +
           line("VELTO_AUTHENTICATOR=", init_data.authenticator) +
           line("VELTO_USERID=", std::to_string(init_data.userid)) +
           line("VELTO_HOSTID=", std::to_string(init_data.hostid)) +
           line("VELTO_USER_TOTAL_CREDIT=", number("%.17g", init_data.user_total_credit)) +
           line("VELTO_HOST_TOTAL_CREDIT=", number("%.17g", init_data.host_total_credit));
}

void send_init_data_to_guest(const APP_INIT_DATA& init_data, VBOX_BASE& vm) {
    if (!vm.enable_floppyio) return;
    // Only what the floppy carries is read: a client's file can be large.
    std::string payload;
    if (vm.enable_murv_dataformat) {
        payload = murv_init_data_payload(init_data);
    } else if (read_file_string(INIT_DATA_XML, payload, FloppyIONS::FLOPPY_TEXT_MAX) != 0) {
        log_msg("WARNING: Cannot write init_data.xml to floppy abstration device");
        payload.clear();
    }
    vm.write_floppy(payload);
}
