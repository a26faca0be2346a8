// snapshot <vm> take|list|delete|restore|restorecurrent: the machine's
// snapshot tree as VBoxManage shows and changes it. A new snapshot is a child
// of the current one and becomes current; a snapshot of a VM with a state
// (running, paused or saved) is online and keeps the guest's progress, which
// a restore brings back as a saved state.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "com_error.h"
#include "sim_context.h"

namespace {

const char* const kFile = "VBoxManageSnapshot.cpp";

std::string bare_uuid(const std::string& s) {
    if (s.size() >= 2 && s.front() == '{' && s.back() == '}') return s.substr(1, s.size() - 2);
    return s;
}

bool is_uuid(const std::string& s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); i++) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

bool same_uuid(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// By UUID when the text is one (braces allowed), else the first snapshot
// taken with that name. -1 when there is none.
int find_snapshot(const SIM_MACHINE& m, const std::string& name_or_uuid) {
    std::string uuid = bare_uuid(name_or_uuid);
    bool by_uuid = is_uuid(uuid);
    for (size_t i = 0; i < m.snapshots.size(); i++) {
        if (by_uuid ? same_uuid(m.snapshots[i].uuid, uuid) : m.snapshots[i].name == name_or_uuid)
            return static_cast<int>(i);
    }
    return -1;
}

int snapshot_not_found(const std::string& name_or_uuid) {
    COM_ERROR e;
    std::string uuid = bare_uuid(name_or_uuid);
    e.message = is_uuid(uuid) ? "Could not find a snapshot with UUID {" + uuid + "}"
                              : "Could not find a snapshot named '" + name_or_uuid + "'";
    e.code = VBOX_E_OBJECT_NOT_FOUND;
    e.component = "MachineWrap";
    e.interface = "IMachine";
    e.context_call = "FindSnapshot(Bstr(a->argv[2]).raw(), pSnapshot.asOutParam())";
    e.context_line = 598;
    e.context_file = kFile;
    return print_com_error(e);
}

int machine_error(uint32_t code, const std::string& message, const char* call, int line) {
    COM_ERROR e;
    e.message = message;
    e.code = code;
    e.component = "SessionMachine";
    e.interface = "IMachine";
    e.context_call = call;
    e.context_line = line;
    e.context_file = kFile;
    return print_com_error(e);
}

// "This machine does not have any snapshots": on standard output, exit 1, no
// result code (VirtualBox prints it so for list and restorecurrent).
int no_snapshots() {
    printf("This machine does not have any snapshots\n");
    return 1;
}

size_t child_count(const SIM_MACHINE& m, const std::string& uuid) {
    size_t n = 0;
    for (const SIM_SNAPSHOT& s : m.snapshots) n += s.parent_uuid == uuid;
    return n;
}

bool is_root(const SIM_MACHINE& m, const SIM_SNAPSHOT& s) {
    return s.parent_uuid.empty() || find_snapshot(m, s.parent_uuid) < 0;
}

// --- take -------------------------------------------------------------------

// How long a live phase may last when the command that began it dies.
constexpr long long PHASE_DEADLINE_MS = 3000;

// A snapshot taken or deleted while the VM process runs passes through its
// own state (livesnapshotting, deletingsnapshotlive[paused]) for a moment
// others can see: the lock is given up meanwhile, and the machine is read
// again afterwards. The VM's state before the phase comes back at its end.
void live_phase(SIM_CONTEXT& ctx, SIM_MACHINE& m, SIM_STATE phase) {
    SIM_STATE before = m.state;
    m.state = phase;
    m.state_change_time = iso_time_now();
    // Should this command die meanwhile, the VM process ends the phase.
    m.phase_return = state_name(before);
    m.phase_until_ms = epoch_ms() + PHASE_DEADLINE_MS;
    if (save_machine(m) != 0) return;
    ctx.lock.release();
    usleep(400000);
    if (ctx.lock.acquire(ctx.home) != 0) return;
    SIM_MACHINE now;
    if (!load_live_machine(ctx, m.uuid, now)) return;
    m = now;
    if (m.state == phase) {
        m.state = before;
        m.state_change_time = iso_time_now();
    }
    m.phase_return.clear();
    m.phase_until_ms = 0;
}

// The state a take shows while the VM process holds the machine, or
// STATE_POWEROFF for none. From 5.0 only --live on a running VM is live; a
// paused VM, or a running one paused for the take, is online. Before 5.0 a
// take of a running VM is live and a paused one shows no phase.
SIM_STATE take_phase(const SIM_CONTEXT& ctx, SIM_STATE state, bool live) {
    if (!ctx.faults.version_at_least(5, 0)) {
        return state == STATE_RUNNING ? STATE_LIVESNAPSHOTTING : STATE_POWEROFF;
    }
    if (state == STATE_RUNNING && live) return STATE_LIVESNAPSHOTTING;
    if (state == STATE_RUNNING || state == STATE_PAUSED) return STATE_ONLINESNAPSHOTTING;
    return STATE_POWEROFF;
}

int take(SIM_CONTEXT& ctx, SIM_MACHINE& m, ARGS& args) {
    std::string name, description;
    bool live = false;
    if (!args.next(name, "snapshot name")) return 2;
    while (!args.done()) {
        if (args.option("--description", description)) continue;
        if (args.flag("--live")) {
            live = true;
            continue;
        }
        if (args.failed) return 2;
        return unknown_option("snapshot", args.peek());
    }
    SIM_SNAPSHOT s;
    switch (m.state) {
        case STATE_POWEROFF:
        case STATE_ABORTED:
            break;
        case STATE_RUNNING:
        case STATE_PAUSED:
        case STATE_SAVED:
            if (take_phase(ctx, m.state, live) != STATE_POWEROFF) {
                live_phase(ctx, m, take_phase(ctx, m.state, live));
            }
            // The VM's state goes into the snapshot: the guest's progress up
            // to the VM process's last update (a paused guest does not move).
            s.online = true;
            s.guest_seconds = m.guest_seconds;
            break;
        default:
            return machine_error(VBOX_E_INVALID_VM_STATE,
                                 std::string("Cannot take a snapshot of the machine while it is "
                                             "changing the state (machine state: ") +
                                     state_long_name(m.state) + ")",
                                 "TakeSnapshot(Bstr(pszName).raw(), Bstr(pszDescription).raw(), "
                                 "fPause, bstrSnapshotId.asOutParam(), pProgress.asOutParam())",
                                 253);
    }
    s.uuid = new_uuid();
    s.name = name;
    s.description = description;
    s.time_stamp = iso_time_now();
    s.parent_uuid = m.current_snapshot;
    m.snapshots.push_back(s);
    m.current_snapshot = s.uuid;
    if (save_machine(m) != 0) {
        return machine_error(VBOX_E_FILE_ERROR,
                             "Could not save the settings file '" + m.settings_file + "'",
                             "TakeSnapshot(Bstr(pszName).raw(), Bstr(pszDescription).raw(), "
                             "fPause, bstrSnapshotId.asOutParam(), pProgress.asOutParam())",
                             253);
    }
    print_progress();
    printf("Snapshot taken. UUID: %s\n", s.uuid.c_str());
    return 0;
}

// --- list -------------------------------------------------------------------

void print_description(const std::string& indent, const std::string& text, bool one_line_form) {
    if (text.empty()) return;
    // From 7.1 a one-line description sits beside its label; before, and for
    // any text with a line break, the text follows on its own lines unindented.
    if (one_line_form && text.find('\n') == std::string::npos) {
        printf("%sDescription: %s\n", indent.c_str(), text.c_str());
    } else {
        printf("%sDescription:\n%s\n", indent.c_str(), text.c_str());
    }
}

void print_tree(const SIM_MACHINE& m, const std::string& parent, size_t depth, bool one_line_form) {
    if (depth > m.snapshots.size()) return;  // a damaged file with a loop
    for (const SIM_SNAPSHOT& s : m.snapshots) {
        bool child = depth == 0 ? is_root(m, s) : s.parent_uuid == parent;
        if (!child) continue;
        std::string indent(3 + 3 * depth, ' ');
        printf("%sName: %s (UUID: %s)%s\n", indent.c_str(), s.name.c_str(), s.uuid.c_str(),
               s.uuid == m.current_snapshot ? " *" : "");
        print_description(indent, s.description, one_line_form);
        print_tree(m, s.uuid, depth + 1, one_line_form);
    }
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// SnapshotName="..." / SnapshotUUID="..." per node; children are keyed by
// the parent's suffix and their 1-based place: SnapshotName-1, -1-1, ...
void print_tree_machine_readable(const SIM_MACHINE& m, const std::string& parent,
                                 const std::string& suffix, size_t depth,
                                 std::string& current_key) {
    if (depth > m.snapshots.size()) return;
    int place = 0;
    for (const SIM_SNAPSHOT& s : m.snapshots) {
        bool child = depth == 0 ? is_root(m, s) : s.parent_uuid == parent;
        if (!child) continue;
        std::string key = depth == 0 ? suffix : suffix + "-" + std::to_string(++place);
        printf("SnapshotName%s=%s\n", key.c_str(), quoted(s.name).c_str());
        printf("SnapshotUUID%s=\"%s\"\n", key.c_str(), s.uuid.c_str());
        if (!s.description.empty())
            printf("SnapshotDescription%s=%s\n", key.c_str(), quoted(s.description).c_str());
        if (s.uuid == m.current_snapshot) current_key = "SnapshotName" + key;
        print_tree_machine_readable(m, s.uuid, key, depth + 1, current_key);
    }
}

int list(SIM_CONTEXT& ctx, const SIM_MACHINE& m, ARGS& args) {
    bool machine_readable = false;
    while (!args.done()) {
        if (args.flag("--machinereadable")) {
            machine_readable = true;
            continue;
        }
        return unknown_option("snapshot", args.peek());
    }
    if (m.snapshots.empty()) return no_snapshots();
    if (!machine_readable) {
        print_tree(m, "", 0, ctx.faults.version_at_least(7, 1));
        return 0;
    }
    std::string current_key;
    print_tree_machine_readable(m, "", "", 0, current_key);
    int current = find_snapshot(m, m.current_snapshot);
    if (current >= 0) {
        printf("CurrentSnapshotName=%s\n", quoted(m.snapshots[current].name).c_str());
        printf("CurrentSnapshotUUID=\"%s\"\n", m.snapshots[current].uuid.c_str());
        printf("CurrentSnapshotNode=\"%s\"\n", current_key.c_str());
    }
    return 0;
}

// --- delete -----------------------------------------------------------------

const char* const kDeleteCall = "DeleteSnapshot(bstrSnapGuid.raw(), pProgress.asOutParam())";

int delete_snapshot(SIM_CONTEXT& ctx, SIM_MACHINE& m, ARGS& args) {
    std::string which;
    if (!args.next(which, "snapshot name or UUID")) return 2;
    if (!args.done()) return unknown_option("snapshot", args.peek());
    bool online = state_has_process(m.state);
    // A VM process lets snapshots be merged only while it runs or is paused.
    if (online && m.state != STATE_RUNNING && m.state != STATE_PAUSED) {
        return machine_error(VBOX_E_INVALID_VM_STATE,
                             std::string("Invalid machine state: ") + state_long_name(m.state),
                             kDeleteCall, 470);
    }
    int i = find_snapshot(m, which);
    if (i < 0) return snapshot_not_found(which);
    SIM_SNAPSHOT s = m.snapshots[i];
    size_t children = child_count(m, s.uuid);
    bool current = s.uuid == m.current_snapshot;
    if (children > 1) {
        return machine_error(VBOX_E_INVALID_OBJECT_STATE,
                             "Snapshot '" + s.name + "' of the machine '" + m.name +
                                 "' cannot be deleted, because it has " + std::to_string(children) +
                                 " child snapshots, which is more than the one snapshot allowed "
                                 "for deletion",
                             kDeleteCall, 470);
    }
    if (current && children == 1) {
        return machine_error(VBOX_E_INVALID_OBJECT_STATE,
                             "Snapshot '" + s.name + "' of the machine '" + m.name +
                                 "' cannot be deleted, because it is the current snapshot and "
                                 "has one child snapshot",
                             kDeleteCall, 470);
    }
    if (current && online) {
        // The current snapshot holds the disks the running VM writes to.
        return machine_error(
            VBOX_E_INVALID_VM_STATE,
            "Cannot delete the current snapshot '" + s.name + "' of the machine '" + m.name +
                "' while it is running (machine state: " + state_long_name(m.state) + ")",
            kDeleteCall, 470);
    }
    if (online) {
        live_phase(ctx, m,
                   m.state == STATE_PAUSED ? STATE_DELETINGSNAPSHOTLIVEPAUSED
                                           : STATE_DELETINGSNAPSHOTLIVE);
        i = find_snapshot(m, s.uuid);
        if (i < 0) return snapshot_not_found(which);
    }
    if (ctx.faults.version_at_least(6, 0)) {
        printf("Deleting snapshot '%s' (%s)\n", s.name.c_str(), s.uuid.c_str());
    } else {
        printf("Deleting snapshot %s\n", s.uuid.c_str());
    }
    fflush(stdout);
    for (SIM_SNAPSHOT& other : m.snapshots) {
        if (other.parent_uuid == s.uuid) other.parent_uuid = s.parent_uuid;
    }
    if (current) m.current_snapshot = s.parent_uuid;
    m.snapshots.erase(m.snapshots.begin() + i);
    if (save_machine(m) != 0) {
        return machine_error(VBOX_E_FILE_ERROR,
                             "Could not save the settings file '" + m.settings_file + "'",
                             kDeleteCall, 470);
    }
    print_progress();
    return 0;
}

// --- restore, restorecurrent ---------------------------------------------------

const char* const kRestoreCall = "RestoreSnapshot(pSnapshot, pProgress.asOutParam())";

int restore(SIM_CONTEXT& ctx, SIM_MACHINE& m, ARGS& args, bool current) {
    std::string which;
    if (!current && !args.next(which, "snapshot name or UUID")) return 2;
    if (!args.done()) return unknown_option("snapshot", args.peek());
    int i;
    if (current) {
        i = find_snapshot(m, m.current_snapshot);
        if (m.current_snapshot.empty() || i < 0) return no_snapshots();
    } else {
        i = find_snapshot(m, which);
        if (i < 0) return snapshot_not_found(which);
    }
    const SIM_SNAPSHOT s = m.snapshots[i];
    if (ctx.faults.version_at_least(6, 0)) {
        printf("Restoring snapshot '%s' (%s)\n", s.name.c_str(), s.uuid.c_str());
    } else {
        printf("Restoring snapshot %s\n", s.uuid.c_str());
    }
    fflush(stdout);
    if (state_has_process(m.state)) {
        return machine_error(VBOX_E_INVALID_VM_STATE,
                             std::string("Cannot delete the current state of the running machine "
                                         "(machine state: ") +
                                 state_long_name(m.state) + ")",
                             kRestoreCall, 540);
    }
    m.current_snapshot = s.uuid;
    m.state = s.online ? STATE_SAVED : STATE_POWEROFF;
    m.guest_seconds = s.online ? s.guest_seconds : 0;
    m.state_change_time = iso_time_now();
    m.vm_pid = 0;
    m.vm_start_ticks = 0;
    m.request.clear();
    if (save_machine(m) != 0) {
        return machine_error(VBOX_E_FILE_ERROR,
                             "Could not save the settings file '" + m.settings_file + "'",
                             kRestoreCall, 540);
    }
    print_progress();
    return 0;
}

}  // namespace

int cmd_snapshot(SIM_CONTEXT& ctx, ARGS& args) {
    std::string vm, action;
    if (!args.next(vm, "machine name or UUID")) return 2;
    if (!args.next(action, "snapshot subcommand")) return 2;
    if (action != "take" && action != "list" && action != "delete" && action != "restore" &&
        action != "restorecurrent") {
        return syntax_error("snapshot", "Invalid parameter '" + action + "'");
    }
    SIM_MACHINE m;
    if (!load_live_machine(ctx, vm, m)) {
        return machine_not_found(vm, "FindMachine(Bstr(a->argv[0]).raw(), pMachine.asOutParam())",
                                 431, kFile);
    }
    // Every subcommand opens a shared session first: that fails while the
    // machine is being locked or unlocked by a session without a VM process.
    if (!m.session_lock.empty() && !state_has_process(m.state)) {
        COM_ERROR e;
        e.message =
            "The machine '" + m.name + "' is already locked for a session (or being unlocked)";
        e.code = VBOX_E_INVALID_OBJECT_STATE;
        e.component = "MachineWrap";
        e.interface = "IMachine";
        e.context_call = "LockMachine(a->session, LockType_Shared)";
        e.context_line = 430;
        e.context_file = kFile;
        return print_com_error(e);
    }
    if (action == "take") return take(ctx, m, args);
    if (action == "list") return list(ctx, m, args);
    if (action == "delete") return delete_snapshot(ctx, m, args);
    return restore(ctx, m, args, action == "restorecurrent");
}
