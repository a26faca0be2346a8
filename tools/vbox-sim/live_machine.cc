// A machine as VBoxSVC sees it: a recorded VM process that is gone (killed,
// crashed, a zombie, or its pid reused) means the VM aborted, as the service
// notices when a session's process dies.
#include "sim_context.h"
#include "svc_log.h"
#include "vm_process.h"

bool load_live_machine(SIM_CONTEXT& ctx, const std::string& name_or_uuid, SIM_MACHINE& m) {
    if (!ctx.registry.find_machine(name_or_uuid, m)) return false;
    if (end_overdue_phase(m)) save_machine(m);
    if (!state_has_process(m.state) || vm_process_alive(m.vm_pid, m.vm_start_ticks)) return true;
    // From 7.0 a VM that dies while restoring keeps the saved state it came
    // from.
    SIM_STATE ended = m.state == STATE_RESTORING && ctx.faults.version_at_least(7, 0)
                          ? STATE_ABORTEDSAVED
                          : STATE_ABORTED;
    svc_log(ctx.home, "Watcher",
            "ClientWatcher: VM process " + std::to_string(m.vm_pid) + " of machine '" + m.name +
                "' {" + m.uuid + "} has ended; machine state " + state_long_name(m.state) + " -> " +
                state_long_name(ended));
    m.state = ended;
    m.vm_pid = 0;
    m.vm_start_ticks = 0;
    m.request.clear();
    m.state_change_time = iso_time_now();
    save_machine(m);
    return true;
}
