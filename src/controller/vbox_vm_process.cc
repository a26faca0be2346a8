// The VM's front-end process: found through VBox.log, and handled with
// ordinary process calls (wait status, CPU time of its tree, nice value).
#include <sys/wait.h>

#include <string>

#include "controller/vbox_log_text.h"
#include "controller/vbox_vm.h"
#include "process/process_table.h"

namespace vboxmanage {

namespace {

// The nice value the VM runs at while the job computes, so that the
// volunteer's own work comes first.
constexpr int LOWERED_NICE = 10;

}  // namespace

int VBOX_VM::vm_process_id() {
    std::string text;
    read_vm_log(text, false, 0);
    return vbox_log_process_id(text, vm_pid);
}

int VBOX_VM::vm_exit_code(uint32_t& code) {
    code = 0;
    // Without a pid, waitpid would report on any child of the wrapper.
    if (vm_pid <= 0) return 0;
    int status = 0;
    if (waitpid(vm_pid, &status, WNOHANG) == vm_pid) code = static_cast<uint32_t>(status);
    return 0;
}

double VBOX_VM::vm_cpu_time() {
    // The VM starts threads as it runs, and a new thread need not take the
    // lowered value of the others.
    vm_threads.refresh();
    // The tree's sum drops when a child process ends; the client must never
    // see the job's CPU time go back.
    double seconds = tree_usage.cpu_time(vm_pid);
    if (seconds > reported_cpu_time) reported_cpu_time = seconds;
    return reported_cpu_time;
}

// A nice value belongs to each thread on Linux: the process id alone would
// lower the main thread only, and the guest runs on the others. A pid of 0
// would be the wrapper itself; THREAD_NICE leaves it alone.
void VBOX_VM::lower_vm_priority() {
    vm_threads.set(vm_pid, LOWERED_NICE);
}

void VBOX_VM::reset_vm_priority() {
    vm_threads.set(vm_pid, 0);
    // At the usual priority there is nothing to keep up.
    vm_threads.forget();
}

}  // namespace vboxmanage
