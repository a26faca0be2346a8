#include "controller/vm_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/transcript.h"

namespace {

// The flags as one text, so a failing case shows all of them at once.
std::string flag_text(const VM_STATE_FLAGS& f) {
    // Each word but the last carries its own trailing space, so a listed state reads "online
    // listed" and one missing from the table gives an empty text.
    std::string text;
    if (f.online) text += "online ";
    if (f.suspended) text += "suspended ";
    if (f.saving) text += "saving ";
    if (f.restoring) text += "restoring ";
    if (f.crashed) text += "crashed ";
    if (f.listed) text += "listed";
    return text;
}

TEST(VmStateTest, FlagsOfEveryState) {
    const struct {
        const char* state;
        const char* flags;
    } cases[] = {
        {"running", "online listed"},
        {"paused", "online suspended listed"},
        {"starting", "online listed"},
        {"stopping", "online listed"},
        {"saving", "online saving listed"},
        {"restoring", "online restoring listed"},
        {"livesnapshotting", "online listed"},
        {"onlinesnapshotting", "online listed"},
        {"deletingsnapshotlive", "online listed"},
        {"deletingsnapshotlivepaused", "online listed"},
        {"aborted", "crashed listed"},
        {"aborted-saved", "crashed listed"},
        {"gurumeditation", "crashed listed"},
        // Everything else is a VM that does not run.
        {"poweroff", ""},
        {"saved", ""},
        {"teleported", ""},
        {"restoringsnapshot", ""},
        {"unknown", ""},
        {"", ""},
        // Names are compared whole and with their case.
        {"Running", ""},
        {"running ", ""},
        {"pause", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flag_text(flags_for_vm_state(c.state)), c.flags) << "'" << c.state << "'";
    }
}

TEST(VmStateTest, StateFromMachineReadableOutput) {
    const struct {
        std::string info;
        bool found;
        std::string state;
    } cases[] = {
        {transcript("showvminfo_poweroff_3.1.2.txt"), true, "poweroff"},
        {transcript("showvminfo_running_5.2_windows.txt"), true, "running"},
        {transcript("showvminfo_running_7.x_excerpt.txt"), true, "running"},
        {"name=\"x\"\nVMState=\"paused\"\nVMStateChangeTime=\"2024\"\n", true, "paused"},
        // The first key wins.
        {"VMState=\"saving\"\nVMState=\"running\"\n", true, "saving"},
        {"VMState=\"\"\n", true, ""},
        // A cut-off output: the rest of the text.
        {"VMState=\"runn", true, "runn"},
        {"name=\"x\"\nVMStateChangeTime=\"2024\"\n", false, "(kept)"},
        {"vmstate=\"running\"\n", false, "(kept)"},
        {"", false, "(kept)"},
    };
    for (const auto& c : cases) {
        // A marker no case reports as a state. It tells an untouched output argument from one set
        // to an empty text, as VMState="" does.
        std::string state = "(kept)";
        EXPECT_EQ(vm_state_from_info(c.info, state), c.found) << c.info.substr(0, 60);
        // Checked for failed lookups too, where the marker must survive. The message shows only
        // the first 60 characters, since a transcript can be long.
        EXPECT_EQ(state, c.state) << c.info.substr(0, 60);
    }
}

}  // namespace
