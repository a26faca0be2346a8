// Start-up, from the VM's start to the VM online with its init data: the
// monitoring loop takes over from here.
#include "driver/exit_paths.h"
#include "driver/guest_services.h"
#include "driver/startup.h"
#include "driver/startup_steps.h"
#include "lib/log/log_msg.h"
#include "lib/util/clock.h"
#include "runtime/runtime.h"
#include "runtime/runtime_status.h"

namespace {

constexpr double ONLINE_TIMEOUT = 300;
constexpr double ONLINE_POLL_INTERVAL = 1;

void report_vm_process(const DRIVER_STATE& state) {
    log_msg("Reporting VM Process ID to VELTO.");
    report_status_with_vm_process(state);
}

// A VM restoring its state is not ready yet, even though it counts as online.
void wait_until_online(DRIVER_STATE& state) {
    VBOX_BASE& vm = *state.vm;
    state.online_deadline = now_seconds() + ONLINE_TIMEOUT;
    do {
        vm.poll(false);
        if (vm.online && !vm.restoring) break;
        sleep_seconds(ONLINE_POLL_INTERVAL);
    } while (now_seconds() <= state.online_deadline);
}

}  // namespace

int start_up_vm(DRIVER_STATE& state) {
    VBOX_BASE& vm = *state.vm;
    // A checkpoint with CPU time means a snapshot of the VM exists.
    int retval = vm.run(state.current_cpu_time > 0);
    if (retval) handle_start_failure(retval, state);

    report_vm_process(state);
    wait_until_online(state);
    vm.lower_vm_priority();
    vm.poll(true);
    // Only this last poll counts: a VM that came online late goes on.
    if (!vm.online && now_seconds() >= state.online_deadline) {
        log_msg("NOTE: VM failed to enter an online state within the timeout period.");
        log_msg(
            "  This might be a temporary problem and so this job will be rescheduled for another "
            "time.");
        vm.reset_vm_priority();
        vm.poweroff();
        vm.report_hypervisor_logs(true);
        end_temporarily(DRIVER_TEMPORARY_EXIT_DELAY,
                        "VM Hypervisor failed to enter an online state in a timely fashion.");
    }

    send_init_data_to_guest(state.init_data, vm);
    announce_web_application(vm);
    announce_remote_desktop(vm);

    state.checkpoint.webapi_port = vm.pf_host_port;
    state.checkpoint.remote_desktop_port = vm.remote_desktop_port;
    write_checkpoint_files(state);

    // The first loop iteration then applies the preferences.
    runtime_status().reread_app_info = 1;
    return 0;
}
