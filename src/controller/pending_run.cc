// Operations not built yet: each stops the program loudly if called. This
// file goes as soon as their real definitions exist.
#include <cstdio>
#include <cstdlib>

#include "controller/vbox_vm.h"

namespace {
// The text passed in is typed by hand, not taken from the method, so renaming an operation means
// changing its string too.
[[noreturn]] void not_built(const char* operation) {
    // stderr is unbuffered by default, so the message is out before abort ends the process without
    // a normal exit.
    fprintf(stderr, "controller operation not built: %s\n", operation);
    abort();
}
}  // namespace

int vboxmanage::VBOX_VM::poll(bool) {
    not_built("vboxmanage::VBOX_VM::poll");
}
int vboxmanage::VBOX_VM::start() {
    not_built("vboxmanage::VBOX_VM::start");
}
int vboxmanage::VBOX_VM::stop() {
    not_built("vboxmanage::VBOX_VM::stop");
}
int vboxmanage::VBOX_VM::poweroff() {
    not_built("vboxmanage::VBOX_VM::poweroff");
}
int vboxmanage::VBOX_VM::pause() {
    not_built("vboxmanage::VBOX_VM::pause");
}
int vboxmanage::VBOX_VM::resume() {
    not_built("vboxmanage::VBOX_VM::resume");
}
int vboxmanage::VBOX_VM::vm_process_id() {
    not_built("vboxmanage::VBOX_VM::vm_process_id");
}
// The reference is not written: control does not come back, so no caller can take an unset exit
// code for a real one.
int vboxmanage::VBOX_VM::vm_exit_code(uint32_t&) {
    not_built("vboxmanage::VBOX_VM::vm_exit_code");
}
// No placeholder such as 0 is returned, which a caller could mistake for a measured time.
double vboxmanage::VBOX_VM::vm_cpu_time() {
    not_built("vboxmanage::VBOX_VM::vm_cpu_time");
}
void vboxmanage::VBOX_VM::lower_vm_priority() {
    not_built("vboxmanage::VBOX_VM::lower_vm_priority");
}
void vboxmanage::VBOX_VM::reset_vm_priority() {
    not_built("vboxmanage::VBOX_VM::reset_vm_priority");
}
int VBOX_BASE::launch_service() {
    not_built("VBOX_BASE::launch_service");
}
int VBOX_BASE::launch_vm_process() {
    not_built("VBOX_BASE::launch_vm_process");
}
