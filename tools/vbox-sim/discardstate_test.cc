// Saved states that outlive their VM process: discardstate, the 7.0 state
// aborted-saved, and the storage changes neither kind of saved VM accepts.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_test_util.h"

namespace {

// Every test here starts with one SATA controller and a disk on port 0. Taking that controller
// away through remove_controller() is the storage change that a saved VM refuses and that works
// again once its state is discarded.
class DiscardStateTest : public VmTest {
  protected:
    void SetUp() override {
        VmTest::SetUp();
        // The disk file has to exist before storageattach below names it as the medium.
        write_file("slot/disk.vdi", "disk");
        ASSERT_EQ(sim({"storagectl", "velto_test", "--name", "SATA", "--add", "sata"}).status, 0);
        SIM_RESULT r = sim({"storageattach", "velto_test", "--storagectl", "SATA", "--port", "0",
                            "--device", "0", "--type", "hdd", "--medium", slot + "/disk.vdi"});
        ASSERT_EQ(r.status, 0) << r.all;
    }
    // A saved VM, with guest time to resume from.
    void save() {
        ASSERT_EQ(sim({"startvm", "velto_test", "--type", "headless"}).status, 0);
        // Some guest time has to pass before the save. The tests compare later guest times with
        // the saved one, which would prove nothing if it were zero.
        ASSERT_TRUE(wait_for([&] { return machine().guest_seconds >= 0.3; }));
        SIM_RESULT r = sim({"controlvm", "velto_test", "savestate"});
        ASSERT_EQ(r.status, 0) << r.all;
        ASSERT_EQ(state(), "saved");
    }
    // The VM process dies while it restores the saved state.
    void die_while_restoring() {
        // A child that exits at once gives a pid that was real a moment ago. It has to be reaped
        // with waitpid(), since a zombie would still hold the pid and look like a process that
        // exists.
        pid_t gone = fork();
        if (gone == 0) _exit(0);
        ASSERT_GT(gone, 0);
        waitpid(gone, nullptr, 0);
        // Only the restoring state and the dead pid are written here. The aborted state that the
        // tests check next is not set by hand: the simulator has to work it out from these fields
        // and its version.
        edit([&](SIM_MACHINE& m) {
            m.state = STATE_RESTORING;
            m.vm_pid = gone;
            m.vm_start_ticks = 1;
        });
    }
    // Hands back the result unchecked, because callers expect a refusal in one place and success
    // in another.
    SIM_RESULT remove_controller() {
        return sim({"storagectl", "velto_test", "--name", "SATA", "--remove"});
    }
};

TEST_F(DiscardStateTest, SavedVmRefusesStorageChangesUntilItsStateIsDiscarded) {
    save();
    // Read before the state is discarded, as the check at the end needs the old guest time as its
    // upper bound.
    double saved_at = machine().guest_seconds;
    SIM_RESULT r = remove_controller();
    EXPECT_TRUE(contains(r.err, "VBoxManage: error: The machine is not mutable (state is Saved)\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "(0x80bb0002)")) << r.err;

    r = sim({"discardstate", "velto_test"});
    EXPECT_EQ(r.status, 0) << r.all;
    // On success discardstate prints nothing at all, neither to stdout nor to stderr.
    EXPECT_EQ(r.all, "");
    EXPECT_EQ(state(), "poweroff");
    EXPECT_EQ(remove_controller().status, 0);
    EXPECT_FALSE(contains(sim({"showvminfo", "velto_test", "--machinereadable"}).out, "disk.vdi"));

    // Nothing is left to resume: the next start boots the guest.
    ASSERT_GT(saved_at, 0);
    ASSERT_EQ(sim({"startvm", "velto_test", "--type", "headless"}).status, 0);
    EXPECT_FALSE(contains(vm_log(), "Console: Machine state changed to 'Restoring'"));
    // A fresh boot counts guest time from the start, so just after it the value is below saved_at,
    // which save() made at least 0.3.
    EXPECT_LT(machine().guest_seconds, saved_at);
    EXPECT_EQ(sim({"controlvm", "velto_test", "poweroff"}).status, 0);
}

TEST_F(DiscardStateTest, DyingWhileRestoringKeepsTheSavedStateFrom70) {
    struct CASE {
        const char* version;
        const char* state_left;
        const char* refusal;  // of a storage change, "" when it is allowed
    } cases[] = {
        {"7.0.14r161095", "aborted-saved", "The machine is not mutable (state is AbortedSaved)\n"},
        {"6.1.50r161033", "aborted", ""},
    };
    for (const CASE& c : cases) {
        // Both cases run on the same VM, and only the simulated version differs. It is set before
        // save(), so the whole cycle of saving, restoring and dying runs under that version.
        faults(std::string("version ") + c.version + "\n");
        save();
        die_while_restoring();
        EXPECT_EQ(state(), c.state_left) << c.version;
        SIM_RESULT r = remove_controller();
        if (*c.refusal) {
            EXPECT_TRUE(contains(r.err, c.refusal)) << r.err;
            r = sim({"discardstate", "velto_test"});
            EXPECT_EQ(r.all, "");
            // Discarding from aborted-saved leads to aborted, not to poweroff as it does from
            // saved: the state file is gone, but the VM still ended badly.
            EXPECT_EQ(state(), "aborted");
            EXPECT_EQ(remove_controller().status, 0);
        } else {
            EXPECT_EQ(r.status, 0) << r.all;
        }
        // The controller was removed in either branch, so it is put back with its disk for the
        // next pass of the loop.
        sim({"storagectl", "velto_test", "--name", "SATA", "--add", "sata"});
        sim({"storageattach", "velto_test", "--storagectl", "SATA", "--port", "0", "--device", "0",
             "--type", "hdd", "--medium", slot + "/disk.vdi"});
    }
}

TEST_F(DiscardStateTest, AbortedSavedVmResumesFromItsSavedState) {
    save();
    double saved_at = machine().guest_seconds;
    die_while_restoring();
    ASSERT_EQ(state(), "aborted-saved");
    ASSERT_EQ(sim({"startvm", "velto_test", "--type", "headless"}).status, 0);
    EXPECT_TRUE(contains(vm_log(), "Console: Machine state changed to 'Restoring'"));
    // A resumed guest goes on from the saved time, so its clock cannot be below saved_at.
    EXPECT_GE(machine().guest_seconds, saved_at);
    EXPECT_EQ(sim({"controlvm", "velto_test", "poweroff"}).status, 0);
}

TEST_F(DiscardStateTest, OnlyASavedStateWithoutAProcessCanBeDiscarded) {
    SIM_RESULT r = sim({"discardstate", "velto_test"});
    EXPECT_TRUE(contains(r.err,
                         "VBoxManage: error: Cannot discard the saved state as the machine is not "
                         "in the Saved or Aborted-Saved state (machine state: PoweredOff)\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "(0x80bb0002)")) << r.err;

    // The 6.1 wording differs: it speaks of deleting the machine state and does not mention
    // Aborted-Saved.
    faults("version 6.1.50r161033\n");
    r = sim({"discardstate", "velto_test"});
    EXPECT_TRUE(contains(r.err,
                         "VBoxManage: error: Cannot delete the machine state as the machine is "
                         "not in the saved state (machine state: PoweredOff)\n"))
        << r.err;

    // An empty fault text drops the version line, so the rest runs with the default version.
    faults("");
    ASSERT_EQ(sim({"startvm", "velto_test", "--type", "headless"}).status, 0);
    // With a running VM the error is about the session lock and carries another code, not the
    // message about the wrong state.
    r = sim({"discardstate", "velto_test"});
    EXPECT_TRUE(contains(r.err, "is already locked for a session")) << r.err;
    EXPECT_TRUE(contains(r.err, "(0x80bb0007)")) << r.err;
    EXPECT_EQ(sim({"controlvm", "velto_test", "poweroff"}).status, 0);

    r = sim({"discardstate", "nosuch"});
    EXPECT_TRUE(contains(r.err, "(0x80bb0001)")) << r.err;
}

}  // namespace
