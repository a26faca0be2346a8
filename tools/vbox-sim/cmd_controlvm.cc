// controlvm <vm> pause|resume|savestate|poweroff|acpipowerbutton|cpuexecutioncap <n>.
// The state rules are checked here; the VM process carries the request out
// (it finds it in the machine file at its next tick) while controlvm waits,
// releasing the lock between looks, as VBoxManage waits on its progress.
#include <unistd.h>

#include <cstdio>

#include "com_error.h"
#include "sim_context.h"
#include "vm_process.h"

namespace {

constexpr double WAIT_SECONDS = 30;
constexpr useconds_t LOOK_US = 50000;

const char* FILE_NAME = "VBoxManageControlVM.cpp";

// VirtualBox's MachineState number (6.x; 7.0 inserted AbortedSaved before
// Running) and the human name, for the savestate refusal.
struct STATE_INFO {
    SIM_STATE state;
    int number;
    const char* human;
};
const STATE_INFO STATE_INFOS[] = {
    {STATE_POWEROFF, 1, "powered off"},
    {STATE_SAVED, 2, "saved"},
    {STATE_ABORTED, 4, "aborted"},
    {STATE_ABORTEDSAVED, 5, "aborted-saved"},  // 7.0 numbers: not shifted again
    {STATE_RUNNING, 5, "running"},
    {STATE_PAUSED, 6, "paused"},
    {STATE_GURUMEDITATION, 7, "guru meditation"},
    {STATE_LIVESNAPSHOTTING, 9, "live snapshotting"},
    {STATE_STARTING, 10, "starting"},
    {STATE_STOPPING, 11, "stopping"},
    {STATE_SAVING, 12, "saving"},
    {STATE_RESTORING, 13, "restoring"},
    {STATE_DELETINGSNAPSHOTLIVE, 16, "deleting snapshot live"},
    {STATE_DELETINGSNAPSHOTLIVEPAUSED, 17, "deleting snapshot live paused"},
    {STATE_ONLINESNAPSHOTTING, 18, "online snapshotting"},
};

int invalid_state(const SIM_MACHINE& m, const char* call, int line, const char* must) {
    COM_ERROR e;
    e.message = std::string("Invalid machine state: ") + state_long_name(m.state) + must;
    e.code = VBOX_E_INVALID_VM_STATE;
    e.component = "ConsoleWrap";
    e.interface = "IConsole";
    e.context_call = call;
    e.context_line = line;
    e.context_file = FILE_NAME;
    return print_com_error(e);
}

int savestate_refused(const SIM_CONTEXT& ctx, const SIM_MACHINE& m) {
    for (const STATE_INFO& s : STATE_INFOS) {
        if (s.state != m.state) continue;
        bool shifted = ctx.faults.version_at_least(7, 0) && s.state != STATE_ABORTEDSAVED;
        int number = s.number + (shifted && s.number >= 5 ? 1 : 0);
        return print_plain_error("Machine in invalid state " + std::to_string(number) + " -- " +
                                 s.human + ".");
    }
    return print_plain_error("Machine in invalid state 0 -- unknown.");
}

int session_locked(const SIM_MACHINE& m) {
    COM_ERROR e;
    e.message = "The machine '" + m.name + "' is already locked for a session (or being unlocked)";
    e.code = VBOX_E_INVALID_OBJECT_STATE;
    e.component = "MachineWrap";
    e.interface = "IMachine";
    e.context_call = "LockMachine(a->session, LockType_Shared)";
    e.context_line = 96;
    e.context_file = FILE_NAME;
    return print_com_error(e);
}

// The VM process went away before it carried the request out.
int not_ready(const char* call, int line) {
    COM_ERROR e;
    e.message = "The object is not ready";
    e.code = 0x80070005;  // E_ACCESSDENIED
    e.component = "ConsoleWrap";
    e.interface = "IConsole";
    e.context_call = call;
    e.context_line = line;
    e.context_file = FILE_NAME;
    return print_com_error(e);
}

// Checks the action against the state. 0 when it may go ahead, else the
// exit status after the error printed.
int check_state(const SIM_CONTEXT& ctx, const SIM_MACHINE& m, const std::string& action) {
    bool runs = m.state == STATE_RUNNING;
    if (action == "pause" && !runs) return invalid_state(m, "Pause()", 305, "");
    if (action == "resume" && m.state != STATE_PAUSED) return invalid_state(m, "Resume()", 315, "");
    if (action == "acpipowerbutton" && !runs) return invalid_state(m, "PowerButton()", 285, "");
    if (action == "poweroff" && !runs && m.state != STATE_PAUSED && m.state != STATE_GURUMEDITATION)
        return invalid_state(m, "PowerDown(progress.asOutParam())", 327,
                             " (must be Running, Paused or Stuck)");
    if (action == "savestate" && !runs && m.state != STATE_PAUSED) return savestate_refused(ctx, m);
    return 0;
}

// Whether the VM process has carried the request out: 1 done, 0 not yet,
// -1 it can no longer be (the process is gone or refused it).
int request_done(const SIM_CONTEXT& ctx, const SIM_MACHINE& cur, const SIM_MACHINE& asked,
                 const std::string& action) {
    // Done only once the process itself has ended, not just the state changed.
    bool alive = vm_process_alive(asked.vm_pid, asked.vm_start_ticks);
    if (action == "poweroff") return alive ? 0 : 1;
    if (action == "savestate") {
        if (!alive) return cur.state == STATE_SAVED ? 1 : -1;
        if (ctx.faults.never_leaves_saving && cur.state == STATE_SAVING && cur.request.empty())
            return 1;
        return 0;
    }
    if (!alive) return -1;
    if (!cur.request.empty()) return 0;
    SIM_STATE want = action == "pause" ? STATE_PAUSED : STATE_RUNNING;
    return cur.state == want ? 1 : -1;
}

// Leaves the request for the VM process and waits for it.
int wait_for_vm(SIM_CONTEXT& ctx, SIM_MACHINE& m, const std::string& action) {
    m.request = action;
    save_machine(m);
    const char* call = action == "pause"      ? "Pause()"
                       : action == "resume"   ? "Resume()"
                       : action == "poweroff" ? "PowerDown(progress.asOutParam())"
                                              : "SaveState(progress.asOutParam())";
    for (double waited = 0; waited < WAIT_SECONDS; waited += LOOK_US / 1e6) {
        ctx.lock.release();
        usleep(LOOK_US);
        if (ctx.lock.acquire(ctx.home)) break;
        SIM_MACHINE cur;
        if (!load_live_machine(ctx, m.uuid, cur)) return not_ready(call, 330);
        int done = request_done(ctx, cur, m, action);
        if (done < 0) return not_ready(call, 330);
        if (done > 0) {
            if (action == "poweroff" || action == "savestate") print_progress();
            return 0;
        }
    }
    COM_ERROR e;
    e.message = "Timed out waiting for the VM process to carry out '" + action + "'";
    e.code = NS_ERROR_FAILURE;
    e.component = "ConsoleWrap";
    e.interface = "IConsole";
    return print_com_error(e);
}

int set_cpu_cap(SIM_MACHINE& m, const std::string& value) {
    long long cap = 0;
    if (!parse_int_arg(value, cap))
        return syntax_error("controlvm", "Invalid CPU execution cap value '" + value + "'");
    if (cap < 1 || cap > 100) {
        COM_ERROR e;
        e.message = "Invalid CPU execution cap value: " + std::to_string(cap) +
                    " (must be in range [1, 100])";
        e.code = NS_ERROR_INVALID_ARG;
        e.component = "SessionMachine";
        e.interface = "IMachine";
        e.context_call = "COMSETTER(CPUExecutionCap)(n)";
        e.context_line = 1012;
        e.context_file = FILE_NAME;
        return print_com_error(e);
    }
    m.cpu_execution_cap = (int)cap;
    return save_machine(m) ? 1 : 0;
}

}  // namespace

int cmd_controlvm(SIM_CONTEXT& ctx, ARGS& args) {
    std::string vm, action, value;
    if (!args.next(vm, "VM name or UUID") || !args.next(action, "subcommand")) return 2;
    if (action == "cpuexecutioncap" && !args.next(value, "execution cap")) return 2;
    if (action != "pause" && action != "resume" && action != "savestate" && action != "poweroff" &&
        action != "acpipowerbutton" && action != "cpuexecutioncap")
        return unknown_option("controlvm", action);
    if (!args.done()) return unknown_option("controlvm", args.peek());

    SIM_MACHINE m;
    if (!load_live_machine(ctx, vm, m))
        return machine_not_found(vm, "FindMachine(Bstr(a->argv[0]).raw(), machine.asOutParam())",
                                 78, FILE_NAME);
    if (!state_has_process(m.state)) {
        std::string dot = ctx.faults.version_at_least(7, 0) ? "." : "";
        return print_plain_error("Machine '" + vm + "' is not currently running" + dot);
    }
    if (!m.request.empty()) return session_locked(m);
    if (int rc = check_state(ctx, m, action)) return rc;
    if (action == "cpuexecutioncap") return set_cpu_cap(m, value);
    if (action == "acpipowerbutton") {
        // The button is pressed; the guest shuts down in its own time.
        m.request = action;
        return save_machine(m) ? 1 : 0;
    }
    return wait_for_vm(ctx, m, action);
}
