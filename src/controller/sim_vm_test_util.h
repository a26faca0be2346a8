// Test helpers: VBoxManage runs of the test's own (outside the wrapper's
// trace), and the state of a VM as the stand-in reports it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "controller/vbox_base.h"
#include "controller/vm_state.h"
#include "lib/util/clock.h"

// Runs "VBoxManage -q <command>" untraced; the command is the test's own
// text, so it is one literal piece. The result code, and the text in output.
inline int sim_run(const std::string& command, std::string* output = nullptr) {
    std::string text;
    int retval = VBOX_BASE::vbm_popen_raw(VBM_COMMAND(command), text);
    if (output) *output = text;
    return retval;
}

// The VM's state, "" when it cannot be read.
inline std::string sim_vm_state(const std::string& vm) {
    std::string info, state;
    sim_run("showvminfo " + vm + " --machinereadable", &info);
    vm_state_from_info(info, state);
    return state;
}

// Waits up to 30 s for the VM to reach a state; a test failure when not.
inline bool wait_for_sim_vm_state(const std::string& vm, const std::string& want) {
    for (double deadline = now_seconds() + 30; now_seconds() < deadline; sleep_seconds(0.05))
        if (sim_vm_state(vm) == want) return true;
    ADD_FAILURE() << "state " << sim_vm_state(vm) << ", waited for " << want;
    return false;
}
