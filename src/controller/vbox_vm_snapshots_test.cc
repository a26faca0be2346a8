#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controller/sim_vm_test_util.h"
#include "controller/vbox_vm.h"
#include "controller/vm_state.h"
#include "lib/util/clock.h"
#include "support/log_capture.h"
#include "support/vbox_sim_fixture.h"

namespace {

using TEXTS = std::vector<std::string>;
using ARGS = std::vector<std::string>;

// The code as a signed 32-bit int, the form in which the methods return it and the log prints it:
// 0x80004005 is 2147500037, less 2^32 gives -2147467259.
const int E_FAIL_CODE = static_cast<int>(0x80004005u);

// A registered VM "velto_test" in the slot, addressed by its name; the
// stand-in is driven directly to set the scene.
class VboxVmSnapshotsTest : public VboxSimTest {
  protected:
    // The base fixture comes first because the createvm command below needs its slot directory.
    void SetUp() override {
        VboxSimTest::SetUp();
        vm.vm_base_name = "velto_test";
        vm.vm_identifier = "velto_test";
        ASSERT_EQ(sim("createvm --name velto_test --basefolder \"" + slot +
                      "\" --ostype Linux26_64 --register"),
                  0);
    }
    void TearDown() override {
        // No VM process outlives the test, whatever failed.
        sim("controlvm velto_test poweroff");
        VboxSimTest::TearDown();
    }

    int sim(const std::string& command, std::string* output = nullptr) {
        return sim_run(command, output);
    }
    std::string sim_state() { return sim_vm_state("velto_test"); }
    bool wait_for_state(const std::string& want) {
        return wait_for_sim_vm_state("velto_test", want);
    }
    // Ends with a poll because startvm was run behind the controller's back: until a poll sets
    // vm.online, poweroff() would log its first line and do nothing. A failed ASSERT here returns
    // only from this helper, not from the calling test.
    void start_vm() {
        ASSERT_EQ(sim("startvm velto_test --type headless"), 0);
        ASSERT_TRUE(wait_for_state("running"));
        ASSERT_EQ(vm.poll(false), 0);
    }
    // Takes a snapshot outside the controller: its UUID.
    std::string take(const std::string& name) {
        std::string out;
        EXPECT_EQ(sim("snapshot velto_test take " + name, &out), 0);
        // "UUID: " is 6 characters and a UUID's text form is 36, hence the offsets below. When the
        // output has no UUID the result is an empty string.
        size_t at = out.find("UUID: ");
        return at == std::string::npos ? "" : out.substr(at + 6, 36);
    }
    // The exit status is ignored on purpose: listing a VM without snapshots ends with 1, and the
    // tests want its text.
    std::string snapshot_list() {
        std::string out;
        sim("snapshot velto_test list", &out);
        return out;
    }
    // The snapshot subcommands the controller ran (the VBoxManage runs
    // after the first `from`).
    std::vector<ARGS> snapshot_calls(size_t from = 0) const {
        // An index into all recorded calls, not into the snapshot ones, so callers pass an earlier
        // calls().size(). args[0] is "-q" in the controller's commands, which puts the subcommand
        // at args[1].
        std::vector<ARGS> result;
        std::vector<SIM_CALL_ARGS> all = calls();
        for (size_t i = from; i < all.size(); i++)
            if (all[i].args.size() > 1 && all[i].args[1] == "snapshot")
                result.push_back(all[i].args);
        return result;
    }
    std::string replay() const { return read_file("slot/vbox_replay.txt"); }
    // The replay file gathers one command after another; removing it makes the next replay() show
    // only what ran since.
    void forget_replay() const { unlink(path("slot/vbox_replay.txt").c_str()); }

    vboxmanage::VBOX_VM vm;
};

TEST_F(VboxVmSnapshotsTest, ThreeCheckpointsLeaveTheNewest) {
    start_vm();
    ASSERT_EQ(vm.take_snapshot(10), 0);
    ASSERT_EQ(vm.take_snapshot(20.5), 0);
    // Read before the third checkpoint, which deletes velto_20 and with it the only place to learn
    // its UUID. velto_10 is already gone by now, deleted by the second checkpoint, so only one
    // deletion is expected below.
    std::string previous = snapshot_list();

    forget_replay();
    // The flags are read again once the VM runs on.
    vm.online = false;
    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.take_snapshot(3599.9), 0); });
    EXPECT_EQ(lines, (TEXTS{"Creating new snapshot for VM.", "Deleting stale snapshot.",
                            "Checkpoint completed."}));
    // The fraction is cut; the older snapshot goes by its UUID.
    size_t at = previous.find("velto_20 (UUID: ");
    ASSERT_NE(at, std::string::npos) << previous;
    // "velto_20 (UUID: " is 16 characters long, so the UUID starts at at + 16.
    std::string uuid = previous.substr(at + 16, 36);
    // The order matters: the VM runs again before the old snapshot is deleted, so it is paused
    // only while the new one is taken. The spaces before some line ends are part of the command
    // texts and are compared too.
    EXPECT_EQ(replay(),
              "VBoxManage -q controlvm \"velto_test\" pause\n"
              "VBoxManage -q snapshot \"velto_test\" take velto_3599\n"
              "VBoxManage -q controlvm \"velto_test\" resume\n"
              "VBoxManage -q snapshot \"velto_test\" list \n"
              "VBoxManage -q snapshot \"velto_test\" delete \"" +
                  uuid + "\" \n");

    std::string list = snapshot_list();
    EXPECT_EQ(list.find("velto_10"), std::string::npos) << list;
    EXPECT_EQ(list.find("velto_20"), std::string::npos) << list;
    EXPECT_NE(list.find("Name: velto_3599 (UUID: "), std::string::npos) << list;
    // The asterisk marks the current snapshot, the one restorecurrent would go back to.
    EXPECT_NE(list.find(") *\n"), std::string::npos) << list;
    EXPECT_FALSE(vm.suspended);
    EXPECT_TRUE(vm.online);
    EXPECT_EQ(sim_state(), "running");
}

// The snapshots are taken in a row, so index 2 is the newest. Without delete_all that one is kept
// and 1, then 0 are deleted; with it the walk starts at 2.
TEST_F(VboxVmSnapshotsTest, WalkDeletesFromTheBottomUp) {
    const struct {
        bool delete_all;
        std::vector<int> deleted;  // indexes into the snapshots taken
        const char* left;          // a text the list still shows
    } cases[] = {
        {false, {1, 0}, "velto_30 (UUID: "},
        {true, {2, 1, 0}, "does not have any snapshots"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> uuids = {take("velto_10"), take("velto_20"), take("velto_30")};
        size_t from = calls().size();
        TEXTS lines = log_texts([&] { EXPECT_EQ(vm.delete_stale_snapshots(c.delete_all), 0); });
        std::vector<ARGS> expected = {{"-q", "snapshot", "velto_test", "list"}};
        for (int i : c.deleted) {
            expected.push_back({"-q", "snapshot", "velto_test", "delete", uuids[i]});
        }
        EXPECT_EQ(snapshot_calls(from), expected);
        // The parentheses build a vector of that many equal lines, two in the first case and three
        // in the second.
        EXPECT_EQ(lines, TEXTS(c.deleted.size(), "Deleting stale snapshot."));
        std::string list = snapshot_list();
        EXPECT_NE(list.find(c.left), std::string::npos) << list;
        // Start the next case with no snapshot left.
        vm.delete_stale_snapshots(true);
    }
}

// The list command ends with status 1 here, yet the result must be 0: delete_stale_snapshots()
// does not count the exit status, otherwise a VM without snapshots would look like a failure.
TEST_F(VboxVmSnapshotsTest, NoSnapshotsDeletesNothing) {
    size_t from = calls().size();
    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.delete_stale_snapshots(false), 0); });
    EXPECT_EQ(lines, TEXTS{});
    EXPECT_EQ(snapshot_calls(from), (std::vector<ARGS>{{"-q", "snapshot", "velto_test", "list"}}));
}

// A list that cannot be read ends the walk at once; reported only when the
// VM is not on its way out.
TEST_F(VboxVmSnapshotsTest, AFailedListEndsTheWalk) {
    take("velto_10");
    take("velto_20");
    set_faults("on snapshot match \"list\" do error E_FAIL 0x80004005 The object is not ready\n");
    for (bool delete_all : {false, true}) {
        size_t from = calls().size();
        TEXTS lines =
            log_texts([&] { EXPECT_EQ(vm.delete_stale_snapshots(delete_all), E_FAIL_CODE); });
        // The list appears once, so it is not retried, and no delete follows it.
        EXPECT_EQ(snapshot_calls(from),
                  (std::vector<ARGS>{{"-q", "snapshot", "velto_test", "list"}}));
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "Error in enumerate snapshot(s) for VM: -2147467259"),
                  delete_all ? 0 : 1)
            << delete_all;
    }
}

// Nothing gets deleted in either case, so both can work on the same three snapshots.
TEST_F(VboxVmSnapshotsTest, AFailedDeletionStopsTheWalk) {
    const struct {
        bool delete_all;
        // An index into uuids: 1 is velto_20, since the newest is kept, and 2 is velto_30 when all
        // are to go.
        int first;    // the snapshot tried first
        bool logged;  // the failure reported
    } cases[] = {
        {false, 1, true},
        {true, 2, false},
    };
    std::vector<std::string> uuids = {take("velto_10"), take("velto_20"), take("velto_30")};
    set_faults(
        "on snapshot match \"delete\" do error E_FAIL 0x80004005 Snapshot "
        "operation failed\n");
    for (const auto& c : cases) {
        size_t from = calls().size();
        TEXTS lines =
            log_texts([&] { EXPECT_EQ(vm.delete_stale_snapshots(c.delete_all), E_FAIL_CODE); });
        // A single delete shows both that it is not retried and that the older snapshots are not
        // tried after it.
        EXPECT_EQ(snapshot_calls(from),
                  (std::vector<ARGS>{{"-q", "snapshot", "velto_test", "list"},
                                     {"-q", "snapshot", "velto_test", "delete", uuids[c.first]}}));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "Deleting stale snapshot.");
        if (c.logged) {
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[1], "Error in delete stale snapshot for VM: -2147467259");
        } else {
            EXPECT_EQ(lines, TEXTS{"Deleting stale snapshot."});
        }
    }
    set_faults("");
    for (const std::string& uuid : uuids) EXPECT_NE(snapshot_list().find(uuid), std::string::npos);
}

TEST_F(VboxVmSnapshotsTest, AFailedSnapshotLeavesTheVmPaused) {
    start_vm();
    set_faults("on snapshot match \"take\" do error E_FAIL 0x80004005 Failed to take snapshot\n");
    size_t from = calls().size();
    // Five retries a second apart.
    EXPECT_EQ(vm.take_snapshot(42), E_FAIL_CODE);
    // take_snapshot() returns before its resume() when the snapshot fails, so the flag set by
    // pause() stays.
    EXPECT_TRUE(vm.suspended);
    set_faults("");
    EXPECT_EQ(sim_state(), "paused");
    std::vector<ARGS> takes = snapshot_calls(from);
    // The first try plus five retries. The count covers every snapshot subcommand, so it also
    // shows that no list or delete ran: older checkpoints are not touched when the new one failed.
    EXPECT_EQ(takes.size(), 6u);
    EXPECT_EQ(takes.back(), (ARGS{"-q", "snapshot", "velto_test", "take", "velto_42"}));
    EXPECT_NE(snapshot_list().find("does not have any snapshots"), std::string::npos);
}

// VirtualBox may refuse a snapshot with no code at all, only exit status 1:
// that is no checkpoint either.
TEST_F(VboxVmSnapshotsTest, ASnapshotRefusedWithoutACodeIsNoCheckpoint) {
    start_vm();
    set_faults(
        "on snapshot match \"take\" do fail-no-code Machine 'velto_test' is not currently "
        "running.\n");
    size_t from = calls().size();
    // Exit status 1 without a code becomes VBM_FAILED_WITHOUT_CODE, -148 in the log, because
    // take_snapshot() asks for the exit status to count.
    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.take_snapshot(42), VBM_FAILED_WITHOUT_CODE); });
    set_faults("");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Checkpoint completed."), 0);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Error in create new snapshot for VM: -148"),
              lines.end());
    // Retried as any other failure, and the VM stays paused for the loop.
    std::vector<ARGS> takes = snapshot_calls(from);
    EXPECT_EQ(takes.size(), 6u);
    EXPECT_TRUE(vm.suspended);
    EXPECT_EQ(sim_state(), "paused");
}

TEST_F(VboxVmSnapshotsTest, DisabledCheckpointsRunNoCommand) {
    // Gives restore_snapshot() something it could restore, so that its silence comes from the
    // switch alone.
    take("velto_1");
    vm.disable_automatic_checkpoints = true;
    size_t before = calls().size();
    TEXTS lines = log_texts([&] {
        EXPECT_EQ(vm.take_snapshot(100), 0);
        EXPECT_EQ(vm.restore_snapshot(), 0);
    });
    EXPECT_EQ(lines, TEXTS{});
    EXPECT_EQ(calls().size(), before);
}

TEST_F(VboxVmSnapshotsTest, RestoreTheCurrentSnapshotAfterPoweroff) {
    start_vm();
    ASSERT_EQ(vm.take_snapshot(12), 0);
    // Acts only because the poll inside take_snapshot() left vm.online set.
    ASSERT_EQ(vm.poweroff(), 0);
    forget_replay();
    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.restore_snapshot(), 0); });
    EXPECT_EQ(lines, (TEXTS{"Restore from previously saved snapshot.", "Restore completed."}));
    EXPECT_EQ(replay(), "VBoxManage -q snapshot \"velto_test\" restorecurrent \n");
    // An online snapshot comes back as a saved state.
    EXPECT_EQ(sim_state(), "saved");

    // A failed restore is tried once and reported.
    const struct {
        const char* action;
        int code;
        const char* report;
    } failures[] = {
        {"rpc-unavailable", static_cast<int>(0x800706BAu),
         "Error in restore current snapshot for VM: -2147023174"},
        {"error E_FAIL 0x80004005 The object is not ready", E_FAIL_CODE,
         "Error in restore current snapshot for VM: -2147467259"},
        {"call-failed", static_cast<int>(0x800706BEu),
         "Error in restore current snapshot for VM: -2147023170"},
        {"fail-no-code Machine 'velto_test' is locked.", VBM_FAILED_WITHOUT_CODE,
         "Error in restore current snapshot for VM: -148"},
    };
    for (const auto& f : failures) {
        set_faults(std::string("on snapshot match \"restorecurrent\" do ") + f.action + "\n");
        size_t from = calls().size();
        lines = log_texts([&] { EXPECT_EQ(vm.restore_snapshot(), f.code); });
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front(), "Restore from previously saved snapshot.");
        EXPECT_EQ(lines[1], f.report);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Restore completed."), 0);
        // One call for each failure: unlike the taking of a snapshot, a restore is not retried.
        EXPECT_EQ(snapshot_calls(from),
                  (std::vector<ARGS>{{"-q", "snapshot", "velto_test", "restorecurrent"}}))
            << f.action;
    }
}

// A VM without a snapshot to restore says so without a code: the restore
// did not happen, so the job must not go on as if from its checkpoint.
TEST_F(VboxVmSnapshotsTest, RestoreWithoutASnapshotFails) {
    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.restore_snapshot(), VBM_FAILED_WITHOUT_CODE); });
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Restore completed."), 0);
    // The VM was never started, and the failed restore leaves it powered off.
    EXPECT_EQ(sim_state(), "poweroff");
}

}  // namespace
