// discardstate <vm>: drops a saved state. The VM goes from saved to powered
// off and, from 7.0, from aborted-saved to aborted. It needs a write lock on
// the machine, which a VM process or another session holds. (The texts of
// the refusals are reconstructed from VirtualBox's DiscardSavedState.)
#include <string>

#include "com_error.h"
#include "lib/fs/file_ops.h"
#include "sim_context.h"

namespace {

const char* const kFile = "VBoxManageMisc.cpp";

// Fills in the COM error shared by the refusals that follow the machine lookup and returns what
// print_com_error gives, so a caller can return it directly. The interface is fixed to IMachine,
// while the component varies: MachineWrap for the lock, SessionMachine for the rest.
int refuse(uint32_t code, const std::string& message, const char* component, const char* call,
           int line) {
    COM_ERROR e;
    e.message = message;
    e.code = code;
    e.component = component;
    e.interface = "IMachine";
    e.context_call = call;
    e.context_line = line;
    e.context_file = kFile;
    return print_com_error(e);
}

}  // namespace

int cmd_discardstate(SIM_CONTEXT& ctx, ARGS& args) {
    std::string vm;
    if (!args.next(vm, "machine name or UUID")) return 2;
    // A leftover argument is refused before any machine is loaded, so a mistyped command line
    // changes nothing.
    if (!args.done()) return unknown_option("discardstate", args.peek());
    SIM_MACHINE m;
    if (!load_live_machine(ctx, vm, m)) {
        return machine_not_found(vm, "FindMachine(Bstr(a->argv[0]).raw(), machine.asOutParam())",
                                 336, kFile);
    }
    // Comes before the saved-state check because a running or paused VM is not saved either: in
    // the other order it would get the state refusal instead of the lock error.
    if (state_has_process(m.state) || !m.session_lock.empty()) {
        return refuse(
            VBOX_E_INVALID_OBJECT_STATE,
            "The machine '" + m.name + "' is already locked for a session (or being unlocked)",
            "MachineWrap", "LockMachine(a->session, LockType_Write)", 340);
    }
    bool v70 = ctx.faults.version_at_least(7, 0);
    // Both saved states pass whatever the version; v70 only picks the wording of the refusal.
    if (m.state != STATE_SAVED && m.state != STATE_ABORTEDSAVED) {
        std::string state = state_long_name(m.state);
        return refuse(VBOX_E_INVALID_VM_STATE,
                      v70 ? "Cannot discard the saved state as the machine is not in the Saved "
                            "or Aborted-Saved state (machine state: " +
                                state + ")"
                          : "Cannot delete the machine state as the machine is not in the saved "
                            "state (machine state: " +
                                state + ")",
                      "SessionMachine", "DiscardSavedState(true)", 344);
    }
    // The check above leaves two possible states here, so whatever is not aborted-saved was saved
    // and becomes powered off.
    m.state = m.state == STATE_ABORTEDSAVED ? STATE_ABORTED : STATE_POWEROFF;
    m.guest_seconds = 0;
    m.state_change_time = iso_time_now();
    delete_file((m.folder + "/" + m.name + ".sav").c_str());
    if (save_machine(m) != 0) {
        return refuse(VBOX_E_FILE_ERROR,
                      "Could not save the settings file '" + m.settings_file + "'",
                      "SessionMachine", "SaveSettings()", 344);
    }
    return 0;
}
