// The controller's part of the periodic status report.
#include "controller/vbox_vm.h"

namespace vboxmanage {

// VBoxManage tells nothing between polls that the driver's report lacks: the
// state, CPU time and traffic are already in it.
void VBOX_VM::report_status_details() {}

}  // namespace vboxmanage
