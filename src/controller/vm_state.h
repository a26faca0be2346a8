// The VM state VirtualBox reports in "showvminfo --machinereadable" and what
// the controller's state flags make of it. Pure functions of their
// arguments, safe on any thread.
#pragma once

#include <string>

// The controller's view of one reported state.
struct VM_STATE_FLAGS {
    bool online = false;     // a running-family state: the VM has a live process
    bool suspended = false;  // paused
    bool saving = false;     // saving its state to disk
    bool restoring = false;  // restoring a saved state
    bool crashed = false;    // aborted or guru meditation
    // The state is one the controller knows; any other (poweroff, saved,
    // teleported, ...) means the VM is not running and clears every flag.
    bool listed = false;
};

// The text between the first VMState=" and the next quote (the rest of the
// text when the quote is missing). False, state untouched, when the output
// has no VMState=" at all.
bool vm_state_from_info(const std::string& info, std::string& state);

// The flags for a reported state, e.g. "running" → online, "paused" →
// online and suspended, "aborted" and "aborted-saved" → crashed; an unknown
// state → all false.
VM_STATE_FLAGS flags_for_vm_state(const std::string& state);
