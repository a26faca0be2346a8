// Starting, stopping, pausing and watching the VM. poll is the wrapper's eye
// on the VM (the monitoring loop calls it once a second); start, stop and
// poweroff block the main thread while they wait for the VM.
#include <string>

#include "controller/vbox_vm.h"
#include "controller/vm_state.h"
#include "lib/log/log_msg.h"
#include "lib/text/error_codes.h"
#include "lib/util/clock.h"
#include "process/process_control.h"
#include "runtime/init_data_store.h"

namespace vboxmanage {

namespace {

// The state the last logging poll saw, for all controllers of the process;
// a VM is off before the wrapper first looks.
std::string last_logged_state = "poweroff";

// How long start waits for VBox.log to name the VM's process: checks 1 s apart.
constexpr int PROCESS_ID_CHECKS = 46;
// How long stop and poweroff wait for the VM to leave the running states.
constexpr double STOP_WAIT_SECONDS = 300;

// The texts that tell stop and poweroff apart.
struct STOP_TEXTS {
    const char* first_line;
    const char* request;  // after "controlvm \"<id>"
    const char* item;
    const char* still_online;
    bool ends_stuck_process;  // also for a VM that is down while its process lives on
};

const STOP_TEXTS stop_texts = {"Stopping VM.", "\" savestate", "stop VM",
                               "VM did not stop when requested.", false};
const STOP_TEXTS poweroff_texts = {"Powering off VM.", "\" poweroff", "poweroff VM",
                                   "VM did not power off when requested.", true};

// "controlvm \"<id>\"" and the request's own text.
VBM_COMMAND control_command(const std::string& vm_identifier, const char* request) {
    VBM_COMMAND cmd("controlvm \"");
    cmd.value(vm_identifier).text(request);
    return cmd;
}

// How long a VM process that is no longer running a VM may take to end by
// itself before it counts as stuck.
constexpr double PROCESS_END_GRACE_SECONDS = 5;
// How long a killed VM process may take to be gone.
constexpr double KILLED_PROCESS_END_SECONDS = 10;

// A VM that is down, or never came up, whose process lives on (guru
// meditation, a start that hangs) holds the VM's session: a cleanup could
// never deregister it, and the process would outlive the job. A process that
// is merely ending after the guest powered off gets a few seconds first.
bool process_ends_within(int pid, double seconds) {
    double deadline = now_seconds() + seconds;
    while (process_exists(pid)) {
        if (now_seconds() > deadline) return false;
        sleep_seconds(0.1);
    }
    return true;
}

bool process_outlives_vm(const VBOX_VM& vm) {
    if (vm.online || vm.saving || vm.vm_pid <= 0) return false;
    return !process_ends_within(vm.vm_pid, PROCESS_END_GRACE_SECONDS);
}

// Asks the VM to go down, waits for it, and kills its process when it stays
// up: a running VM is never left behind silently.
int bring_down(VBOX_VM& vm, const STOP_TEXTS& texts) {
    log_msg("%s", texts.first_line);
    bool stuck = texts.ends_stuck_process && process_outlives_vm(vm);
    if (!vm.online && !stuck) return 0;
    auto down = [&] { return !vm.online && !(stuck && process_exists(vm.vm_pid)); };

    std::string output;
    int retval = VBOX_BASE::vbm_popen(control_command(vm.vm_identifier, texts.request), output,
                                      texts.item, true, false);
    // A request stopped at the tool's time limit may still be carried out
    // (a large VM saving to a slow disk): it gets the same wait before any
    // kill.
    if (!retval || retval == ERR_TIMEOUT) {
        double deadline = now_seconds() + STOP_WAIT_SECONDS;
        do {
            vm.poll(false);
            if (down() && !vm.saving) break;
            sleep_seconds(1);
        } while (now_seconds() <= deadline);
    }

    if (down()) {
        log_msg("Successfully stopped VM.");
        return 0;
    }

    log_msg("%s", texts.still_online);
    // Signalling pid 0 would hit the wrapper's own process group.
    retval = vm.vm_pid > 0 ? kill_process(vm.vm_pid) : ERR_KILL;
    // The kill is carried out after kill() returns (a VM with much memory
    // takes a while to tear down): the wrapper must not end, or call the VM
    // gone, while its process is still there.
    if (!retval && !process_ends_within(vm.vm_pid, KILLED_PROCESS_END_SECONDS)) retval = ERR_KILL;
    if (retval) {
        log_msg("VM was NOT successfully terminated.");
    } else {
        log_msg("VM was successfully terminated.");
    }
    return retval;
}

}  // namespace

int VBOX_VM::poll(bool log_state) {
    if (vm_pid && !vm_process_watch.exists(vm_pid)) {
        log_msg("Status Report: virtualbox/vboxheadless is no longer running.");
    }

    VBM_COMMAND cmd("showvminfo \"");
    cmd.value(vm_identifier).text("\" ").text("--machinereadable ");
    std::string output;
    // Once a second: kept out of the trace files, and a failure is the
    // caller's to judge.
    int retval = vbm_popen(cmd, output, "VM state", false, false, false);

    std::string state;
    if (retval || !vm_state_from_info(output, state)) {
        // The flags stay as the last good poll left them.
        retval = ERR_EXEC;
    } else {
        VM_STATE_FLAGS flags = flags_for_vm_state(state);
        online = flags.online;
        suspended = flags.suspended;
        saving = flags.saving;
        restoring = flags.restoring;
        crashed = flags.crashed;
        if (log_state && !flags.listed) {
            log_msg("VM is no longer is a running state. It is in '%s'.", state.c_str());
        }
        if (log_state && state != last_logged_state) {
            log_msg("VM state change detected. (old = '%s', new = '%s')", last_logged_state.c_str(),
                    state.c_str());
            last_logged_state = state;
        }
    }

    refresh_vm_log(online);
    return retval;
}

int VBOX_VM::start() {
    APP_INIT_DATA aid;
    get_init_data(aid);
    log_msg("Starting VM. (%s, slot#%d)", vm_identifier.c_str(), aid.slot);

    VBM_COMMAND cmd("startvm \"");
    cmd.value(vm_identifier).text("\"");
    if (headless) cmd.text(" --type headless");
    std::string output;
    int retval = vbm_popen(cmd, output, "start VM", true, false);

    if (!retval) {
        // A process id left from an earlier start is not this VM's.
        vm_pid = 0;
        retval = ERR_TIMEOUT;
        for (int check = 0; check < PROCESS_ID_CHECKS; check++) {
            sleep_seconds(1);
            vm_process_id();
            if (vm_pid) {
                retval = 0;
                break;
            }
        }
    }

    if (retval) {
        log_msg("VM failed to start.");
    } else {
        log_msg("Successfully started VM. (PID = '%d')", vm_pid);
    }
    return retval;
}

int VBOX_VM::stop() {
    return bring_down(*this, stop_texts);
}

int VBOX_VM::poweroff() {
    return bring_down(*this, poweroff_texts);
}

int VBOX_VM::pause() {
    // The priority is lowered only while the VM runs for the job.
    reset_vm_priority();
    std::string output;
    // "is not currently running." comes without a code: only the exit status
    // tells that the VM was not paused.
    int retval = vbm_popen(control_command(vm_identifier, "\" pause"), output, "pause VM", true,
                           true, true, VBM_EXIT_STATUS::COUNTS);
    if (!retval) suspended = true;
    return retval;
}

int VBOX_VM::resume() {
    lower_vm_priority();
    std::string output;
    int retval = vbm_popen(control_command(vm_identifier, "\" resume"), output, "resume VM", true,
                           true, true, VBM_EXIT_STATUS::COUNTS);
    if (!retval) suspended = false;
    return retval;
}

}  // namespace vboxmanage
