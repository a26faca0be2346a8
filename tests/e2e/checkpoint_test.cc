// Checkpoints end to end: when the loop takes them (the random offset before
// the first, the job's interval between the others). A snapshot's name
// carries the elapsed time it was taken at ("velto_<seconds>"), so vbox-sim's
// calls log shows the timing.
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/e2e_harness.h"

namespace {

std::string job_xml(const std::string& body) {
    return "<vbox_job>\n"
           "    <os_name>Linux26_64</os_name>\n"
           "    <memory_size_mb>512</memory_size_mb>\n"
           "    <enable_shared_directory/>\n" +
           body + "</vbox_job>\n";
}

}  // namespace

class E2eCheckpointTest : public E2eTest {
  protected:
    // The elapsed seconds of each snapshot taken, in order.
    std::vector<int> snapshot_seconds() const {
        std::vector<int> seconds;
        for (const auto& call : sim_calls()) {
            if (call.size() >= 5 && call[1] == "snapshot" && call[3] == "take" &&
                call[4].compare(0, 6, "velto_") == 0) {
                seconds.push_back(atoi(call[4].c_str() + 6));
            }
        }
        return seconds;
    }

    // The offset the run drew, from "Feature: Checkpoint interval offset (%d
    // seconds)"; -1 when the line is missing.
    int logged_offset() const {
        const std::string head = "Feature: Checkpoint interval offset (";
        for (const std::string& m : log_messages()) {
            if (m.compare(0, head.size(), head) == 0) return atoi(m.c_str() + head.size());
        }
        return -1;
    }
};

// Accelerated: the first checkpoint may wait for up to 30 + 599 s after a
// start-up that, sped up, takes minutes on a loaded machine. An
// iteration that takes longer than a second adds its duration, so a snapshot
// may come some seconds late, never early.
TEST_F(E2eCheckpointTest, FirstAfterIntervalAndOffsetThenEveryInterval) {
    const int interval = 30;
    const int late = 15;
    write_job(job_xml("    <minimum_checkpoint_interval>30</minimum_checkpoint_interval>\n"));
    set_scenario("at 1100 quit\n");
    E2E_SESSION s = run_job({"--checkpoint-period", "1"}, {}, 40, 1600);
    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].temporary_exit_text, "86400\n") << tessaron_log();

    int offset = logged_offset();
    ASSERT_GE(offset, 0) << tessaron_log();
    ASSERT_LE(offset, 599);
    EXPECT_TRUE(log_has("Detected: Minimum checkpoint interval (30.000000 seconds)"));

    std::vector<int> taken = snapshot_seconds();
    ASSERT_GE(taken.size(), 2u) << "offset " << offset << "\n" << tessaron_log();
    EXPECT_GE(taken[0], interval + offset);
    EXPECT_LE(taken[0], interval + offset + late);
    for (size_t i = 1; i < taken.size(); i++) {
        EXPECT_GE(taken[i] - taken[i - 1], interval) << "snapshot " << i;
        EXPECT_LE(taken[i] - taken[i - 1], interval + late) << "snapshot " << i;
    }
    EXPECT_EQ(log_count("Checkpoint completed."), (int)taken.size());
    // Only the newest snapshot is kept: one deletion per later checkpoint.
    EXPECT_EQ(log_count("Deleting stale snapshot."), (int)taken.size() - 1);

    // The files hold the last checkpoint. The reports carry a checkpoint's CPU
    // time: the last one's, or the one before when the quit came first.
    std::string checkpoint = e2e_file_text(slot_dir + "/vbox_checkpoint.xml");
    EXPECT_EQ((int)e2e_element_value(checkpoint, "elapsed_time"), taken.back()) << checkpoint;
    EXPECT_GT(s.runs[0].checkpoint_cpu_time, 0);
    EXPECT_LE(s.runs[0].checkpoint_cpu_time, e2e_element_value(checkpoint, "cpu_time") + 1e-6);
}

// Without the runtime's permission (the client's checkpoint period) the
// interval alone takes no checkpoint: by 900 s (a slow start-up included) it
// would have taken one whatever the offset.
TEST_F(E2eCheckpointTest, NoneBeforeTheClientPermits) {
    write_job(job_xml("    <minimum_checkpoint_interval>1</minimum_checkpoint_interval>\n"));
    set_scenario("at 900 quit\n");
    E2E_SESSION s = run_job({"--checkpoint-period", "100000"}, {}, 40, 1600);
    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].temporary_exit_text, "86400\n") << tessaron_log();
    EXPECT_EQ(snapshot_seconds(), std::vector<int>{}) << tessaron_log();
}

// VirtualBox may refuse a snapshot with no code, only exit status 1: the
// temporary exit the guest asked for then records no checkpoint, where one
// without a snapshot behind it would be restored into a VM that lacks it.
TEST_F(E2eCheckpointTest, SnapshotRefusedWithoutACodeRecordsNoCheckpoint) {
    write_job(job_xml("    <temporary_exit_trigger_file>come_back</temporary_exit_trigger_file>\n"),
              "cpu 30\nat 3 write come_back 1\\n\n");
    set_faults(
        "on snapshot match \"take\" do fail-no-code Machine 'x' is not currently running.\n");
    E2E_SESSION s = run_job({}, {}, 3);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].temporary_exit_text, "1\n") << tessaron_log();
    EXPECT_FALSE(snapshot_seconds().empty()) << tessaron_log();
    EXPECT_EQ(log_count("Checkpoint completed."), 0) << tessaron_log();
    EXPECT_LE(s.runs[0].checkpoint_cpu_time, 0);
    std::string checkpoint = e2e_file_text(slot_dir + "/vbox_checkpoint.xml");
    EXPECT_LE(e2e_element_value(checkpoint, "cpu_time"), 0) << checkpoint;
}

// A 7.0 host shows a checkpoint's snapshot (of the paused VM) as
// "onlinesnapshotting" while it is taken. The checkpoint completes, the VM
// runs on, and the job finishes when the guest says so.
TEST_F(E2eCheckpointTest, CheckpointOnA7_0HostCompletesAndTheJobFinishes) {
    set_faults("version 7.0.14r161095\n");
    write_job(job_xml("    <minimum_checkpoint_interval>30</minimum_checkpoint_interval>\n"
                      "    <completion_trigger_file>done</completion_trigger_file>\n"),
              "cpu 10\nat 700 write done 0\\n\n");
    E2E_SESSION s = run_job({"--checkpoint-period", "1"}, {}, 40, 1600);
    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].finish_text, "0\n") << tessaron_log();

    std::vector<int> taken = snapshot_seconds();
    ASSERT_GE(taken.size(), 1u) << tessaron_log();
    EXPECT_EQ(log_count("Checkpoint completed."), (int)taken.size()) << tessaron_log();
    EXPECT_TRUE(log_has("VM Completion File Detected."));
    for (const std::string& m : log_messages()) {
        EXPECT_EQ(m.find("no longer is a running state"), std::string::npos) << m;
    }
    std::string checkpoint = e2e_file_text(slot_dir + "/vbox_checkpoint.xml");
    EXPECT_EQ((int)e2e_element_value(checkpoint, "elapsed_time"), taken.back()) << checkpoint;
    EXPECT_TRUE(registered_vms().empty());
    EXPECT_EQ(vm_processes_alive(), 0);
}
