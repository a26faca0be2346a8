#include "driver/loop_endings.h"

#include <cstdint>

#include "driver/exit_paths.h"
#include "driver/finish_under_way.h"
#include "driver/guest_services.h"
#include "driver/startup.h"
#include "driver/trigger_file_text.h"
#include "lib/log/log_msg.h"
#include "lib/text/error_codes.h"
#include "runtime/runtime.h"

namespace {

// The loop reads the CPU time only every tenth second; a checkpoint without
// any would not be restored from on the next start.
void take_final_checkpoint(DRIVER_STATE& state) {
    refresh_cpu_time(state);
    take_checkpoint(state);
}

constexpr char UNMANAGEABLE_REASON[] = "VM job unmanageable, restarting later.";

// Client gone or quit: the VM's state saved when the job allows it, else powered off, and
// registered for a restart.
void end_on_client_quit(DRIVER_STATE& state, const char* why) {
    log_msg("%s", why);
    VBOX_BASE& vm = *state.vm;
    vm.reset_vm_priority();
    if (vm.enable_vm_savestate_usage) {
        take_final_checkpoint(state);
        vm.stop();
    } else {
        vm.poweroff();
    }
    end_temporarily(DRIVER_TEMPORARY_EXIT_DELAY, nullptr, false);
}

// The client aborted the job: the VM goes with its disk.
void end_on_abort(DRIVER_STATE& state) {
    log_msg("Ending: the client aborted the job.");
    VBOX_BASE& vm = *state.vm;
    vm.reset_vm_priority();
    record_finish(DRIVER_PREMATURE_EXIT_STATUS);
    vm.cleanup();
    vm.report_hypervisor_logs(true);
    end_with_status(DRIVER_PREMATURE_EXIT_STATUS);
}

// The guest asks for a restart later: a snapshot whatever the job says about saved states, so the
// restart continues from here.
void end_on_temporary_exit_file(DRIVER_STATE& state) {
    VBOX_BASE& vm = *state.vm;
    log_msg("VM Temporary Exit File Detected.");
    read_temporary_exit_file(state.temporary_exit_delay, state.trigger_is_notice,
                             state.trigger_message, vm);
    // The client gets the message as the guest wrote it.
    std::string shown = trigger_message_for_log(state.trigger_message);
    if (!shown.empty()) log_msg("VM Temporary Exit Message: %s.", shown.c_str());
    delete_temporary_exit_file(vm);
    vm.reset_vm_priority();
    take_final_checkpoint(state);
    vm.poweroff();
    if (state.trigger_is_notice) {
        end_temporarily(state.temporary_exit_delay, state.trigger_message.c_str(), true);
    } else {
        end_temporarily(state.temporary_exit_delay, nullptr, false);
    }
}

// As much of VBox.log as a poll keeps for the log checks.
constexpr uint32_t VM_LOG_TAIL_BYTES = 8192;

// The guest ran out of memory: the job cannot finish.
void end_on_guest_out_of_memory(DRIVER_STATE& state) {
    VBOX_BASE& vm = *state.vm;
    log_msg("ERROR: VM reports there is not enough memory to finish the task.");
    vm.reset_vm_priority();
    vm.report_hypervisor_logs(true);
    // A finish hands the slot back to the client, which deletes it: a VM
    // left registered would stay in VirtualBox pointing at files gone.
    record_finish(DRIVER_GUEST_OUT_OF_MEMORY_STATUS);
    vm.cleanup();
    end_with_status(DRIVER_GUEST_OUT_OF_MEMORY_STATUS);
}

// The VM is no longer running: out of host memory, ended early, or done.
void end_on_vm_gone(DRIVER_STATE& state) {
    VBOX_BASE& vm = *state.vm;
    // The last online poll's tail may miss what ended the VM: the line and
    // the VM's end may both fall between two polls (from 7.0 a VM refused
    // host memory logs it as it stops with a guru meditation).
    vm.read_vm_log(vm.vm_log_tail, true, VM_LOG_TAIL_BYTES);
    if (vm.log_shows_host_out_of_memory()) {
        log_msg("NOTE: VirtualBox has failed to allocate enough memory to continue.");
        log_msg(
            "  This might be a temporary problem and so this job will be rescheduled for "
            "another time.");
        vm.reset_vm_priority();
        vm.poweroff();
        end_temporarily(DRIVER_TEMPORARY_EXIT_DELAY,
                        "VM Hypervisor was unable to allocate enough memory.");
    }
    if (vm.log_shows_guest_out_of_memory()) end_on_guest_out_of_memory(state);
    // A headless start on some hosts reports success and the VM then powers
    // off because the hypervisor could not use hardware acceleration: the job
    // never ran, so it ends as that start failure would, never with success.
    if (vm.log_shows_vm_extensions_disabled() || vm.log_shows_vm_extensions_unsupported() ||
        vm.log_shows_vm_extensions_in_use()) {
        log_msg("VM failed to start.");
        handle_start_failure(ERR_EXEC, state);
    }
    // Taken before the cleanup, whose polls see the VM powered off.
    bool ended_early = vm.crashed || vm.job_duration > state.elapsed_time;
    // The VM process's own code is known only after the removal; a restart
    // cut into it finishes as an early end without one.
    record_finish(ended_early ? DRIVER_PREMATURE_EXIT_STATUS : 0);
    vm.cleanup();
    if (ended_early) {
        log_msg("VM Premature Shutdown Detected.");
        vm.report_hypervisor_logs(true);
        uint32_t code = 0;
        vm.vm_exit_code(code);
        end_with_status(code ? static_cast<int>(code) : DRIVER_PREMATURE_EXIT_STATUS);
    }
    log_msg("Virtual machine exited.");
    vm.report_hypervisor_logs(false);
    end_with_status(0);
}

}  // namespace

void end_lost_communication(DRIVER_STATE& state) {
    log_msg(
        "ERROR: Tessaron lost communication with VirtualBox, rescheduling task for a later "
        "time.");
    state.vm->reset_vm_priority();
    state.vm->poweroff();
    end_temporarily(DRIVER_TEMPORARY_EXIT_DELAY, UNMANAGEABLE_REASON);
}

void end_on_client_requests(DRIVER_STATE& state) {
    SHARED_RUNTIME_STATUS& status = runtime_status();
    // A client that asks for the quit and then exits leaves both flags: the
    // request says why.
    if (status.quit_request) end_on_client_quit(state, "Ending: the client asked the job to quit.");
    if (status.no_heartbeat) {
        end_on_client_quit(state, "Ending: the client is no longer there (no heartbeat).");
    }
    if (status.abort_request) end_on_abort(state);
}

void end_on_requests(DRIVER_STATE& state) {
    VBOX_BASE& vm = *state.vm;
    end_on_client_requests(state);
    if (vm_completion_file_present(vm)) end_on_completion_file(state);
    if (vm_temporary_exit_file_present(vm)) end_on_temporary_exit_file(state);
    if (!vm.online) {
        end_on_vm_gone(state);
    } else if (vm.log_shows_guest_out_of_memory()) {
        end_on_guest_out_of_memory(state);
    }
}

// The guest says the job is done. The trigger file stays, so a restarted wrapper finds it again.
void end_on_completion_file(DRIVER_STATE& state) {
    VBOX_BASE& vm = *state.vm;
    log_msg("VM Completion File Detected.");
    read_completion_file(state.trigger_exit_code, state.trigger_is_notice, state.trigger_message,
                         vm);
    // The client gets the message as the guest wrote it.
    std::string shown = trigger_message_for_log(state.trigger_message);
    if (!shown.empty()) log_msg("VM Completion Message: %s.", shown.c_str());
    vm.reset_vm_priority();
    record_finish(state.trigger_exit_code, state.trigger_is_notice, state.trigger_message);
    vm.cleanup();
    if (state.trigger_is_notice) {
        finish_message(state.trigger_exit_code, state.trigger_message.c_str(), true);
    }
    velto_finish(state.trigger_exit_code);
}

int take_checkpoint(DRIVER_STATE& state) {
    int retval = state.vm->take_snapshot(state.elapsed_time);
    if (retval) return retval;
    write_checkpoint_files(state);
    checkpoint_completed();
    return 0;
}

void end_unmanageable(DRIVER_STATE& state, const char* message) {
    log_msg("%s", message);
    state.vm->poweroff();
    end_temporarily(DRIVER_TEMPORARY_EXIT_DELAY, UNMANAGEABLE_REASON);
}
