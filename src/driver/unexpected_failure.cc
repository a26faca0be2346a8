#include "driver/unexpected_failure.h"

#include "controller/vbox_base.h"
#include "driver/exit_paths.h"
#include "lib/log/log_msg.h"

namespace {

constexpr char UNEXPECTED_FAILURE_REASON[] = "VM job unmanageable, restarting later.";

}  // namespace

void end_after_exception(DRIVER_STATE& state, const char* what) {
    log_msg("ERROR: Unexpected failure (%s), rescheduling task for a later time.", what);
    // The memory the failed step held is free again once it has unwound, so
    // the power-off usually goes through; left running, the VM would run on
    // with no one watching it.
    if (state.vm) {
        try {
            state.vm->reset_vm_priority();
            state.vm->poweroff();
        } catch (...) {
            log_msg("ERROR: The VM could not be powered off after that failure.");
        }
    }
    end_temporarily(DRIVER_TEMPORARY_EXIT_DELAY, UNEXPECTED_FAILURE_REASON);
}
