// Operations not built yet: each stops the program loudly if called. This
// file goes as soon as their real definitions exist.
#include <cstdio>
#include <cstdlib>

#include "controller/vbox_vm.h"

namespace {
[[noreturn]] void not_built(const char* operation) {
    fprintf(stderr, "controller operation not built: %s\n", operation);
    abort();
}
}  // namespace

int VBOX_BASE::run(bool) {
    not_built("VBOX_BASE::run");
}
void VBOX_BASE::cleanup() {
    not_built("VBOX_BASE::cleanup");
}
bool VBOX_BASE::has_machine_configuration() {
    not_built("VBOX_BASE::has_machine_configuration");
}
int vboxmanage::VBOX_VM::create_vm() {
    not_built("vboxmanage::VBOX_VM::create_vm");
}
int vboxmanage::VBOX_VM::register_vm() {
    not_built("vboxmanage::VBOX_VM::register_vm");
}
int vboxmanage::VBOX_VM::deregister_vm(bool) {
    not_built("vboxmanage::VBOX_VM::deregister_vm");
}
int vboxmanage::VBOX_VM::remove_stale_vm() {
    not_built("vboxmanage::VBOX_VM::remove_stale_vm");
}
int vboxmanage::VBOX_VM::is_registered() {
    not_built("vboxmanage::VBOX_VM::is_registered");
}
bool vboxmanage::VBOX_VM::is_disk_registered() {
    not_built("vboxmanage::VBOX_VM::is_disk_registered");
}
