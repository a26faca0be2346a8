// A failed VM start: what it means for the job, and that carried out.
#include "driver/start_failure.h"

#include "controller/vbm_result.h"
#include "driver/exit_paths.h"
#include "driver/finish_under_way.h"
#include "driver/run_state.h"
#include "driver/startup.h"
#include "lib/log/log_msg.h"
#include "lib/text/error_codes.h"
#include "lib/util/clock.h"
#include "runtime/runtime.h"

namespace {

const char CLEAN_UP_REASON[] = "VM environment needed to be cleaned up.";

const char CLIENT_GONE_TEXT[] =
    "    VELTO will be notified that it needs to clean up the environment.\n"
    "    This is a temporary problem and so this job will be rescheduled for another time.\n";

const char ALREADY_RUNNING_TEXT[] =
    "   NOTE: VM was already running.\n"
    "    VELTO will be notified that it needs to clean up the environment.\n"
    "    This might be a temporary problem and so this job will be rescheduled for another "
    "time.\n";

const char SERVICE_CRASHED_TEXT[] =
    "    VboxSvc crashed while attempting to restore the current snapshot.  This is a critical\n"
    "    operation and this job cannot be recovered.\n";

const char SESSION_LOCKED_TEXT[] =
    "   NOTE: VM session lock error encountered.\n"
    "    VELTO will be notified that it needs to clean up the environment.\n"
    "    This might be a temporary problem and so this job will be rescheduled for another "
    "time.\n";

const char EXTENSIONS_DISABLED_TEXT[] =
    "   NOTE: VELTO has detected that your computer's processor supports hardware acceleration "
    "for\n"
    "    virtual machines but the hypervisor failed to successfully launch with this feature "
    "enabled.\n"
    "    This means that the hardware acceleration feature has been disabled in the computer's "
    "BIOS.\n"
    "    Please enable this feature in your computer's BIOS.\n"
    "    Intel calls it 'VT-x'\n"
    "    AMD calls it 'AMD-V'\n"
    "    More information can be found here: https://en.wikipedia.org/wiki/X86_virtualization\n"
    "    Error Code: ERR_CPU_VM_EXTENSIONS_DISABLED\n";

const char EXTENSIONS_UNSUPPORTED_TEXT[] =
    "   NOTE: VirtualBox has reported an improperly configured virtual machine. It was "
    "configured to require\n"
    "    hardware acceleration for virtual machines, but your processor does not support the "
    "required feature.\n"
    "    Please report this issue to the project so that it can be addresssed.\n";

const char EXTENSIONS_IN_USE_TEXT[] =
    "   NOTE: VirtualBox hypervisor reports that another hypervisor has locked the hardware "
    "acceleration\n"
    "    for virtual machines feature in exclusive mode.\n";

const char HOST_OUT_OF_MEMORY_TEXT[] =
    "   NOTE: VirtualBox has failed to allocate enough memory to start the configured virtual "
    "machine.\n"
    "    This might be a temporary problem and so this job will be rescheduled for another "
    "time.\n";

// The status a job ends with when the fault lies with the host, not the job.
constexpr int HOST_FAULT_STATUS = -148;

void recoverable(START_FAILURE_CLASS& c, const char* explanation, const char* reason) {
    c.unrecoverable = false;
    c.explanation = explanation;
    c.reason = reason;
}

}  // namespace

START_FAILURE_CLASS classify_start_failure(int result, const START_FAILURE_SCANS& scans,
                                           int default_delay) {
    START_FAILURE_CLASS c;
    c.delay = default_delay;
    c.exit_status = result;
    if (result == VBOX_RUN_CLIENT_GONE) {
        recoverable(c, CLIENT_GONE_TEXT, CLEAN_UP_REASON);
    } else if (result == ERR_NOT_EXITED) {
        recoverable(c, ALREADY_RUNNING_TEXT, CLEAN_UP_REASON);
    } else if (result == ERR_INVALID_PARAM) {
        // The VM cannot be built as the job asks on this host (a 64-bit guest
        // without hardware acceleration); another client version may do.
        recoverable(c, "", "Please upgrade VELTO to the latest version.");
        c.delay = DRIVER_TEMPORARY_EXIT_DELAY;
    } else if (vbm_service_died(result)) {
        // The service died restoring the snapshot; touching the VM again
        // could only make its state worse.
        c.explanation = SERVICE_CRASHED_TEXT;
        c.skip_cleanup = true;
        c.exit_status = HOST_FAULT_STATUS;
    } else if (result == VBOX_E_SESSION_LOCKED) {
        recoverable(c, SESSION_LOCKED_TEXT, CLEAN_UP_REASON);
    } else if (scans.extensions_disabled) {
        c.explanation = EXTENSIONS_DISABLED_TEXT;
        c.exit_status = HOST_FAULT_STATUS;
    } else if (scans.extensions_unsupported) {
        c.explanation = EXTENSIONS_UNSUPPORTED_TEXT;
    } else if (scans.extensions_in_use) {
        recoverable(c, EXTENSIONS_IN_USE_TEXT,
                    "Forign VM Hypervisor locked hardware acceleration features.");
        c.delay = DRIVER_TEMPORARY_EXIT_DELAY;
    } else if (scans.host_out_of_memory) {
        recoverable(c, HOST_OUT_OF_MEMORY_TEXT,
                    "VM Hypervisor was unable to allocate enough memory to start VM.");
    } else {
        c.dump_logs = true;
    }
    return c;
}

namespace {

// As much of VBox.log as a poll keeps for the log checks.
constexpr uint32_t VM_LOG_TAIL_BYTES = 8192;

// Lets VirtualBox settle before the client restarts the job.
constexpr double PAUSE_BEFORE_TEMPORARY_EXIT = 5;

[[noreturn]] void finish_after_failure(const START_FAILURE_CLASS& c, DRIVER_STATE& state) {
    VBOX_BASE& vm = *state.vm;
    record_finish(c.exit_status);
    if (!c.skip_cleanup) vm.cleanup();
    write_checkpoint_files(state);
    if (!c.explanation.empty()) log_msg("\n%s", c.explanation.c_str());
    if (c.dump_logs) vm.report_hypervisor_logs(true);
    end_with_status(c.exit_status);
}

[[noreturn]] void retry_later(const START_FAILURE_CLASS& c, DRIVER_STATE& state) {
    const VBOX_BASE& vm = *state.vm;
    if (vm.vm_pid) {
        report_status_with_vm_process(state);
    }
    sleep_seconds(PAUSE_BEFORE_TEMPORARY_EXIT);
    if (!c.explanation.empty()) log_msg("\n%s", c.explanation.c_str());
    end_temporarily(c.delay, c.reason.empty() ? nullptr : c.reason.c_str());
}

}  // namespace

void handle_start_failure(int result, DRIVER_STATE& state) {
    VBOX_BASE& vm = *state.vm;
    // Only a poll of a running VM reads its log, and a start that failed at
    // once had none: without this read a temporary condition of the host
    // (another hypervisor, memory) would end the job for good.
    vm.read_vm_log(vm.vm_log_tail, true, VM_LOG_TAIL_BYTES);
    START_FAILURE_SCANS scans;
    scans.extensions_disabled = vm.log_shows_vm_extensions_disabled();
    scans.extensions_unsupported = vm.log_shows_vm_extensions_unsupported();
    scans.extensions_in_use = vm.log_shows_vm_extensions_in_use();
    scans.host_out_of_memory = vm.log_shows_host_out_of_memory();
    START_FAILURE_CLASS c = classify_start_failure(result, scans, state.temporary_exit_delay);
    // Without an explanation the log would not say why the job ends here.
    if (c.explanation.empty()) {
        if (vm.register_only) {
            log_msg("Ending: the VM was only registered, as --register_only asks.");
        } else {
            log_msg("Ending: the VM could not be started (%d).", result);
        }
    }
    if (c.unrecoverable) finish_after_failure(c, state);
    retry_later(c, state);
}
