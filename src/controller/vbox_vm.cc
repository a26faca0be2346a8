#include "controller/vbox_vm.h"

namespace vboxmanage {

// The class adds no field: everything starts as the base sets it.
VBOX_VM::VBOX_VM() : VBOX_BASE() {}

VBOX_VM::~VBOX_VM() {}

}  // namespace vboxmanage
