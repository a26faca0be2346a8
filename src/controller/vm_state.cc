#include "controller/vm_state.h"

namespace {

// The states the controller tells apart; the rest read as "not running".
struct STATE_ROW {
    const char* name;
    bool online;
    bool suspended;
    bool saving;
    bool restoring;
    bool crashed;
};

const STATE_ROW state_table[] = {
    {"running", true, false, false, false, false},
    {"paused", true, true, false, false, false},
    {"starting", true, false, false, false, false},
    {"stopping", true, false, false, false, false},
    {"saving", true, false, true, false, false},
    {"restoring", true, false, false, true, false},
    {"livesnapshotting", true, false, false, false, false},
    // From 5.0 a snapshot of a paused VM, or one taken without --live, which
    // is how checkpoints are taken: the VM and its process are still there.
    {"onlinesnapshotting", true, false, false, false, false},
    {"deletingsnapshotlive", true, false, false, false, false},
    {"deletingsnapshotlivepaused", true, false, false, false, false},
    {"aborted", false, false, false, false, true},
    // From 7.0: a VM whose process died while it had a saved state.
    {"aborted-saved", false, false, false, false, true},
    {"gurumeditation", false, false, false, false, true},
};

}  // namespace

bool vm_state_from_info(const std::string& info, std::string& state) {
    // Including the equals sign and opening quote keeps VMStateChangeTime=" from matching.
    static const std::string key = "VMState=\"";
    size_t start = info.find(key);
    if (start == std::string::npos) return false;
    start += key.size();
    size_t end = info.find('"', start);
    // VMState="paused" at offset 0 gives start 9 and end 15, so six characters are taken.
    state = info.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return true;
}

VM_STATE_FLAGS flags_for_vm_state(const std::string& state) {
    VM_STATE_FLAGS flags;
    for (const STATE_ROW& row : state_table) {
        // No match leaves the defaults, listed included, at false.
        if (state != row.name) continue;
        flags.online = row.online;
        flags.suspended = row.suspended;
        flags.saving = row.saving;
        flags.restoring = row.restoring;
        flags.crashed = row.crashed;
        flags.listed = true;
        break;
    }
    return flags;
}
