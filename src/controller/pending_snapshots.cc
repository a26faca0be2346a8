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

int vboxmanage::VBOX_VM::take_snapshot(double) {
    not_built("vboxmanage::VBOX_VM::take_snapshot");
}
int vboxmanage::VBOX_VM::delete_stale_snapshots(bool) {
    not_built("vboxmanage::VBOX_VM::delete_stale_snapshots");
}
int vboxmanage::VBOX_VM::restore_snapshot() {
    not_built("vboxmanage::VBOX_VM::restore_snapshot");
}
