// The start-up sequence and the final removal: the controller operations
// the driver calls once, at the start and at the end of a job.
#include <string>

#include "controller/vbox_base.h"
#include "lib/fs/file_info.h"
#include "lib/fs/file_ops.h"
#include "lib/log/log_msg.h"
#include "lib/text/error_codes.h"
#include "lib/util/clock.h"
#include "runtime/runtime_status.h"

namespace {

// What run gives the driver for a registration-only call (-108).
constexpr int RUN_REGISTERED_ONLY = ERR_FOPEN;

// A VM made by an earlier run forwards the ports chosen when it was made,
// but a run that ended before its first checkpoint never wrote them down:
// without them the web application and the remote desktop would not be
// announced again, though the VM still forwards them.
void take_host_ports_from_vm(VBOX_BASE& vm) {
    bool want_web = vm.enable_network && vm.pf_guest_port && !vm.pf_host_port;
    bool want_desktop = vm.enable_remotedesktop && !vm.remote_desktop_port;
    if (!want_web && !want_desktop) return;
    int web_port = 0, desktop_port = 0;
    if (vm.read_host_ports(web_port, desktop_port)) return;
    if (want_web && web_port) {
        vm.pf_host_port = web_port;
        log_msg("Web application host port taken from the registered VM. (%d)", web_port);
    }
    if (want_desktop && desktop_port) {
        vm.remote_desktop_port = desktop_port;
        log_msg("Remote desktop port taken from the registered VM. (%d)", desktop_port);
    }
}

// Kept in the slot while the VM is being created. A wrapper killed in the
// middle (a shutdown, a client that died) leaves a VM that is registered
// but lacks what came after the cut (its disk, its shared folder): started
// as it is, it could never do the job.
constexpr char CREATION_RECORD_FILENAME[] = "vbox_creating_vm.txt";

std::string creation_record_path(VBOX_BASE& vm) {
    std::string dir;
    vm.slot_directory(dir);
    return dir + "/" + CREATION_RECORD_FILENAME;
}

}  // namespace

// What a cut-short creation made goes, its disk detached and kept, so that
// the creation starts over.
int VBOX_BASE::remove_half_made_vm(int registration) {
    log_msg("An earlier run was cut off while it created the VM; creating it again.");
    if (registration == ERR_NOT_FOUND) {
        if (!has_machine_configuration()) return 0;
        // VirtualBox deletes only a machine it knows.
        int retval = register_vm();
        if (retval) return retval;
    }
    vm_identifier = vm_base_name;
    deregister_vm(false);
    return 0;
}

int VBOX_BASE::run(bool restore) {
    bool created = false;
    int retval = is_registered();
    const std::string creation_record = creation_record_path(*this);
    if (file_exists(creation_record.c_str())) {
        retval = remove_half_made_vm(retval);
        if (retval) return retval;
        // A VM that could not be removed is started as before; the record
        // stays for the next run to try again.
        retval = is_registered();
    }
    // A failed query counts as registered: creating over a VM VirtualBox
    // still knows would fail anyway, and with a clearer error.
    if (retval == ERR_NOT_FOUND) {
        if (has_machine_configuration()) {
            retval = register_vm();
            if (retval) return retval;
        } else {
            // A VM of an earlier run may still hold the job's disk.
            if (is_disk_registered()) {
                retval = remove_stale_vm();
                if (retval) return retval;
            }
            // Without the record (a full disk) a cut would go unseen, as
            // before.
            create_empty_file(creation_record.c_str());
            retval = create_vm();
            if (retval) return retval;
            unlink_file(creation_record.c_str());
            created = true;
        }
    }
    if (register_only) return RUN_REGISTERED_ONLY;

    vm_identifier = vm_base_name;
    if (!created) take_host_ports_from_vm(*this);
    poll(false);
    // A VM left running by a wrapper that died cannot be restored or started.
    if (online && poweroff()) return ERR_NOT_EXITED;
    if (restore) {
        retval = restore_snapshot();
        // A VM made anew has no snapshot to go back to: the job starts over
        // from its disk, which loses time but not the job.
        if (retval == VBM_FAILED_WITHOUT_CODE) {
            log_msg("No snapshot was restored; the VM starts from its disk.");
        } else if (retval) {
            return retval;
        }
    }

    RUNTIME_STATUS status;
    get_runtime_status(status);
    if (status.no_heartbeat || status.quit_request) return VBOX_RUN_CLIENT_GONE;
    return start();
}

void VBOX_BASE::cleanup() {
    // The flags may be older than the VM's start (a start that never named
    // its process fails before any poll): a running VM left here would keep
    // its session, refuse the deregistration and outlive the job.
    poll(false);
    poweroff();
    deregister_vm(true);
    // Let VirtualBox's service finish with the files before the client
    // removes the slot.
    sleep_seconds(5);
}

bool VBOX_BASE::has_machine_configuration() {
    std::string dir;
    slot_directory(dir);
    std::string file = dir + "/" + vm_base_name + "/" + vm_base_name + ".vbox";
    return file_exists(file.c_str());
}
