/*
 * Translates machine states to and from their two printed names, and ends snapshot phases that ran
 * past their deadline. All name lookups scan one table, so a state needs a row there to be printed
 * or read back. load_live_machine() calls end_overdue_phase() first and saves on true, then uses
 * state_has_process() to decide whether a VM process must exist.
 */
#include "machine.h"

#include <ctime>

namespace {
struct STATE_NAMES {
    SIM_STATE state;
    const char* name;       // VMState="..."
    const char* long_name;  // MachineState, as error messages print it
};
const STATE_NAMES state_names[] = {
    {STATE_POWEROFF, "poweroff", "PoweredOff"},
    {STATE_SAVED, "saved", "Saved"},
    {STATE_ABORTED, "aborted", "Aborted"},
    {STATE_ABORTEDSAVED, "aborted-saved", "AbortedSaved"},
    {STATE_STARTING, "starting", "Starting"},
    {STATE_RUNNING, "running", "Running"},
    {STATE_PAUSED, "paused", "Paused"},
    {STATE_STOPPING, "stopping", "Stopping"},
    {STATE_SAVING, "saving", "Saving"},
    {STATE_RESTORING, "restoring", "Restoring"},
    {STATE_GURUMEDITATION, "gurumeditation", "Stuck"},
    {STATE_LIVESNAPSHOTTING, "livesnapshotting", "LiveSnapshotting"},
    {STATE_DELETINGSNAPSHOTLIVE, "deletingsnapshotlive", "DeletingSnapshotOnline"},
    {STATE_DELETINGSNAPSHOTLIVEPAUSED, "deletingsnapshotlivepaused", "DeletingSnapshotPaused"},
    {STATE_ONLINESNAPSHOTTING, "onlinesnapshotting", "OnlineSnapshotting"},
};
}  // namespace

const char* state_name(SIM_STATE s) {
    for (const STATE_NAMES& n : state_names) {
        if (n.state == s) return n.name;
    }
    return "unknown";
}

const char* state_long_name(SIM_STATE s) {
    for (const STATE_NAMES& n : state_names) {
        if (n.state == s) return n.long_name;
    }
    return "Null";
}

bool state_from_name(const std::string& name, SIM_STATE& s) {
    for (const STATE_NAMES& n : state_names) {
        if (name == n.name) {
            s = n.state;
            return true;
        }
    }
    return false;
}

bool state_has_process(SIM_STATE s) {
    // Depends on the order of SIM_STATE: a new state without a process must be placed before
    // STATE_STARTING.
    return s >= STATE_STARTING;
}

long long epoch_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

bool is_snapshot_phase(SIM_STATE s) {
    return s == STATE_LIVESNAPSHOTTING || s == STATE_ONLINESNAPSHOTTING ||
           s == STATE_DELETINGSNAPSHOTLIVE || s == STATE_DELETINGSNAPSHOTLIVEPAUSED;
}

bool end_overdue_phase(SIM_MACHINE& m) {
    // A deadline of 0 means no phase is pending; one that equals the current time has passed.
    if (m.phase_until_ms <= 0 || epoch_ms() < m.phase_until_ms) return false;
    SIM_STATE back;
    // A machine that already left the snapshot phase, say for aborted, keeps its state. The
    // deadline is cleared either way, and the caller has to save.
    if (state_from_name(m.phase_return, back) && is_snapshot_phase(m.state)) m.state = back;
    m.phase_return.clear();
    m.phase_until_ms = 0;
    return true;
}
