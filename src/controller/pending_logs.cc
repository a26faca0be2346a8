// Operations not built yet: each stops the program loudly if called. This
// file goes as soon as their real definitions exist.
#include <cstdio>
#include <cstdlib>

#include "controller/vbox_vm.h"

namespace {
// The unnamed namespace keeps this helper local to its source, so the same name defined in another
// one does not clash at link time. [[noreturn]] lets the int and bool operations below end in this
// call without a return statement.
[[noreturn]] void not_built(const char* operation) {
    fprintf(stderr, "controller operation not built: %s\n", operation);
    // abort skips destructors and atexit handlers, and no catch block in a caller can hold it
    // back.
    abort();
}
}  // namespace

// The parameters are unnamed because nothing reads them. A real definition linked beside this one
// would be a duplicate symbol, so it must replace this one in the same change.
int VBOX_BASE::read_service_log(std::string&, bool, uint32_t) {
    not_built("VBOX_BASE::read_service_log");
}
int VBOX_BASE::read_vm_log(std::string&, bool, uint32_t) {
    not_built("VBOX_BASE::read_vm_log");
}
int VBOX_BASE::read_trace_log(std::string&, bool, uint32_t) {
    not_built("VBOX_BASE::read_trace_log");
}
void VBOX_BASE::report_hypervisor_logs(bool) {
    not_built("VBOX_BASE::report_hypervisor_logs");
}
void VBOX_BASE::report_guest_log() {
    not_built("VBOX_BASE::report_guest_log");
}
bool VBOX_BASE::log_shows_vm_extensions_disabled() {
    not_built("VBOX_BASE::log_shows_vm_extensions_disabled");
}
bool VBOX_BASE::log_shows_vm_extensions_in_use() {
    not_built("VBOX_BASE::log_shows_vm_extensions_in_use");
}
bool VBOX_BASE::log_shows_vm_extensions_unsupported() {
    not_built("VBOX_BASE::log_shows_vm_extensions_unsupported");
}
bool VBOX_BASE::log_shows_powerup_failure() {
    not_built("VBOX_BASE::log_shows_powerup_failure");
}
bool VBOX_BASE::log_shows_host_out_of_memory() {
    not_built("VBOX_BASE::log_shows_host_out_of_memory");
}
bool VBOX_BASE::log_shows_guest_out_of_memory() {
    not_built("VBOX_BASE::log_shows_guest_out_of_memory");
}
void vboxmanage::VBOX_VM::report_status_details() {
    not_built("vboxmanage::VBOX_VM::report_status_details");
}
