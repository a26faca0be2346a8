// A full disk under a running job: the slot is a small tmpfs of its own,
// filled (every block, and in the second mode every inode too) at one moment
// of the run. Whatever fails to be written, the job must end on a defined
// path that claims nothing that did not happen: a temporary exit whose file
// cannot be written still ends with 0 and no finish file, with the VM left
// registered and its disk image in place, so that the client starts the job
// again instead of counting it done; a finish still ends with the job's
// status; the checkpoint stays the last complete one.
//
// Mounting needs root. Where it cannot be done the cases say so and are
// skipped.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "crash_support.h"
#include "disk_full_support.h"
#include "e2e/e2e_harness.h"
#include "e2e/when_then.h"
#include "job/vbox_checkpoint.h"

namespace {

// Fast enough for the checkpoint interval below; slow enough that every
// loop iteration keeps its second.
constexpr double SPEED = 10;
constexpr int DISK_KB = 4096;
constexpr int DISK_INODES = 256;

const char TEMPORARY_EXIT_LOST[] =
    "ERROR: velto_temporary_exit could not be written (-108); exiting so that the job is "
    "restarted.";

std::string job_xml(const std::string& body) {
    return "<vbox_job>\n"
           "    <os_name>Linux26_64</os_name>\n"
           "    <memory_size_mb>256</memory_size_mb>\n"
           "    <enable_shared_directory/>\n"
           "    <minimum_checkpoint_interval>60</minimum_checkpoint_interval>\n" +
           body + "</vbox_job>\n";
}

struct FILL_MODE {
    const char* name;
    bool inodes_too;
};

const FILL_MODE MODES[] = {{"Blocks", false}, {"BlocksAndInodes", true}};

void PrintTo(const FILL_MODE& m, std::ostream* os) {
    *os << m.name;
}

std::string mode_name(const ::testing::TestParamInfo<FILL_MODE>& info) {
    return info.param.name;
}

}  // namespace

class DiskFullTest : public E2eTest, public ::testing::WithParamInterface<FILL_MODE> {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        ASSERT_EQ(mkdir(slot_dir.c_str(), 0755), 0);
        std::string why = disk.mount(slot_dir, DISK_KB, DISK_INODES);
        if (!why.empty()) {
            GTEST_SKIP() << "cannot test a full disk here (" << why
                         << "); these cases need root to mount a tmpfs";
        }
        write_launcher();
    }

    void TearDown() override {
        // Before the folder goes: the tmpfs is mounted inside it.
        disk.unmount();
        E2eTest::TearDown();
    }

    // Shell lines: tell the test that the moment has come, and wait until it
    // has filled the disk (files beside the slot).
    std::string signal_and_wait_for_fill() const {
        std::string lines = "  : > " + path("launched") + "\n";
        lines += "  while [ ! -e " + path("filled") + " ]; do sleep 0.01; done\n";
        return lines;
    }

    // The job's program: the image's time stamp set to 0, so that every run
    // draws the same first-checkpoint offset (18 s); with `hold` beside the
    // slot it waits for the disk to be filled first; with `wrap` it puts the
    // VBoxManage there first on PATH.
    void write_launcher() {
        std::string script = "#!/bin/sh\ntouch -d @0 vm_image.vdi\n";
        script += "if [ -e " + path("hold") + " ]; then\n" + signal_and_wait_for_fill() + "fi\n";
        script += "[ -d " + path("wrap") + " ] && PATH=" + path("wrap") + ":$PATH\n";
        script += "exec " TESSARON_BIN " \"$@\"\n";
        write_file("launch.sh", script);
        ASSERT_EQ(chmod(path("launch.sh").c_str(), 0700), 0);
    }

    // A VBoxManage in front of vbox-sim that, once a startvm has returned,
    // waits for the disk to be filled before it hands back its output.
    void hold_after_startvm() {
        ASSERT_EQ(mkdir(path("wrap").c_str(), 0755), 0);
        std::string script = "#!/bin/sh\n" SIM_BIN_DIR "/VBoxManage \"$@\"\nrc=$?\n";
        script += "for a in \"$@\"; do\n  if [ \"$a\" = startvm ]; then\n";
        script += signal_and_wait_for_fill() + "  fi\ndone\nexit $rc\n";
        write_file("wrap/VBoxManage", script);
        ASSERT_EQ(chmod(path("wrap/VBoxManage").c_str(), 0700), 0);
    }

    // The log kept beside the slot, where it can still be written and read.
    void keep_log_outside() {
        ASSERT_EQ(symlink(path("stderr.txt").c_str(), (slot_dir + "/stderr.txt").c_str()), 0);
    }

    void fill() {
        filled = disk.fill(GetParam().inodes_too);
        write_file("filled", "");
    }

    // The client's checkpoint period is the job's, so the first checkpoint
    // comes at 78 s.
    E2E_SESSION run() {
        return run_job({"--program", path("launch.sh"), "--checkpoint-period", "60"}, {}, SPEED,
                       900);
    }

    bool loop_runs() const { return e2e_loop_runs(home_dir); }

    // The elapsed time of a checkpoint file that parses, else -1.
    double checkpoint_elapsed() const {
        VBOX_CHECKPOINT cp;
        if (crash_read_checkpoint(slot_dir + "/vbox_checkpoint.xml", cp) != 0) return -1;
        return cp.elapsed_time;
    }

    // Ended with 0 and neither file: the client starts the job again. The VM
    // stays registered with its disk image; no VM process is left.
    void expect_restart_later(const E2E_SESSION& s) {
        ASSERT_EQ(s.runs.size(), 1u) << s.json;
        const E2E_RUN& r = s.runs[0];
        EXPECT_TRUE(r.exited) << tessaron_log();
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_FALSE(r.finish_called) << r.finish_text;
        EXPECT_FALSE(r.temporary_exit) << r.temporary_exit_text;
        EXPECT_EQ(registered_vms(), std::vector<std::string>{vm});
        EXPECT_EQ(registered_disks().size(), 1u);
        EXPECT_TRUE(e2e_path_exists(slot_dir + "/vm_image.vdi"));
        EXPECT_EQ(vm_processes_alive(), 0);
        EXPECT_TRUE(log_has(TEMPORARY_EXIT_LOST)) << tessaron_log();
    }

    void quit_on_a_full_disk(const std::string& job_elements) {
        write_job(job_xml(job_elements), "cpu 30\n");
        keep_log_outside();
        set_scenario("at 20 quit\n");
        WHEN_THEN when([&] { return loop_runs(); }, [&] { fill(); });
        E2E_SESSION s = run();
        ASSERT_TRUE(filled);
        expect_restart_later(s);
        printf("RECORD full-before-quit %s%s: state %s\n", GetParam().name,
               job_elements.empty() ? "" : " savestate", vm_state(vm).c_str());
    }

    // Filled once the loop runs. Removing the VM at the finish frees space,
    // which the volunteer's other programs take again long before the finish
    // file is written (after the cleanup's 5 s pause and the finish's 2 s):
    // the disk is kept full from then on.
    E2E_SESSION run_to_finish() {
        keep_log_outside();
        WHEN_THEN when([&] { return loop_runs(); },
                       [&] {
                           fill();
                           disk.keep_full(GetParam().inodes_too);
                       });
        E2E_SESSION s = run();
        EXPECT_TRUE(filled);
        return s;
    }

    // The job's status, a finish file with nothing in it or none, and the
    // VM gone with its disk, as every finish leaves it.
    void expect_finished_with(const E2E_SESSION& s, int status) {
        ASSERT_EQ(s.runs.size(), 1u) << s.json;
        const E2E_RUN& r = s.runs[0];
        EXPECT_TRUE(r.exited) << tessaron_log();
        EXPECT_EQ(r.exit_status, status) << tessaron_log();
        EXPECT_FALSE(r.temporary_exit) << r.temporary_exit_text;
        if (GetParam().inodes_too) {
            EXPECT_FALSE(r.finish_called) << r.finish_text;
        } else {
            EXPECT_TRUE(r.finish_called);
            EXPECT_EQ(r.finish_text, "");
        }
        EXPECT_TRUE(registered_vms().empty());
        EXPECT_TRUE(registered_disks().empty());
        EXPECT_EQ(vm_processes_alive(), 0);
    }

    SLOT_DISK disk;
    bool filled = false;
    const std::string vm = e2e_vm_name("slot_runner_result");
};

// Full before tessaron starts: the job file and the init data are there, but
// nothing more can be written, the log included. With free inodes the VM
// cannot be created (its settings file cannot be written): the start fails
// for good with VirtualBox's code and nothing is left registered. Without
// inodes the lock file cannot be made: one wait, then an exit with 0 that
// leaves no file, and no VM is touched.
TEST_P(DiskFullTest, FullBeforeStartUp) {
    write_job(job_xml(""));
    write_file("hold", "");
    WHEN_THEN when([&] { return e2e_path_exists(path("launched")); }, [&] { fill(); });
    E2E_SESSION s = run();
    ASSERT_TRUE(filled);
    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    const E2E_RUN& r = s.runs[0];
    EXPECT_TRUE(r.exited);
    EXPECT_FALSE(r.temporary_exit) << r.temporary_exit_text;
    EXPECT_TRUE(registered_vms().empty());
    EXPECT_TRUE(registered_disks().empty());
    EXPECT_EQ(vm_processes_alive(), 0);
    if (GetParam().inodes_too) {
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_FALSE(r.finish_called) << r.finish_text;
        EXPECT_EQ(e2e_calls_with(home_dir, "createvm"), 0);
    } else {
        // VBOX_E_FILE_ERROR, -2135228412, as an exit status. The finish file
        // was created, but its text was lost.
        EXPECT_EQ(r.exit_status, 4);
        EXPECT_TRUE(r.finish_called);
        EXPECT_EQ(r.finish_text, "");
        EXPECT_GT(e2e_calls_with(home_dir, "createvm"), 0);
    }
}

// Full the moment the VM has started: the first checkpoint write (the
// start-up's, with the ports) fails and leaves no file; the job runs on, and
// once space is back it finishes with the guest's 0.
TEST_P(DiskFullTest, FullAsTheVmStartsTheFirstCheckpointFails) {
    write_job(job_xml(""), "at 40 shutdown 0\n");
    keep_log_outside();
    hold_after_startvm();
    WHEN_THEN when([&] { return e2e_path_exists(path("launched")); }, [&] { fill(); });
    // Space comes back after some seconds of the loop on the full disk.
    WHEN_THEN free_again([&] { return filled && e2e_calls_with(home_dir, "showvminfo") >= 12; },
                         [&] { disk.release(); });
    E2E_SESSION s = run();
    ASSERT_TRUE(filled);
    EXPECT_TRUE(free_again.acted());
    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].exit_status, 0) << tessaron_log();
    EXPECT_EQ(s.runs[0].finish_text, "0\n");
    EXPECT_TRUE(log_has("Virtual machine exited.")) << tessaron_log();
    bool write_failed = false;
    for (const std::string& m : log_messages()) {
        if (m.rfind("VBOX_CHECKPOINT::write(): can't write vbox_checkpoint.xml", 0) == 0) {
            write_failed = true;
        }
    }
    EXPECT_TRUE(write_failed) << tessaron_log();
    EXPECT_FALSE(e2e_path_exists(slot_dir + "/vbox_checkpoint.xml"));
    EXPECT_TRUE(registered_vms().empty());
}

// Full after the first checkpoint of the loop: the next one fails (VirtualBox
// cannot write the snapshot), the job exits to be restarted, the checkpoint
// file is the first one whole, and the next start, with space back, resumes
// from it and finishes.
TEST_P(DiskFullTest, FullBeforeACheckpointKeepsTheLastCompleteOne) {
    write_job(job_xml(""), "cpu 30\nat 180 shutdown 0\n");
    keep_log_outside();
    std::string first_checkpoint;
    WHEN_THEN when([&] { return loop_runs() && checkpoint_elapsed() > 0; },
                   [&] {
                       first_checkpoint = e2e_file_text(slot_dir + "/vbox_checkpoint.xml");
                       fill();
                   });
    E2E_SESSION s = run();
    ASSERT_TRUE(filled);
    expect_restart_later(s);
    EXPECT_EQ(e2e_file_text(slot_dir + "/vbox_checkpoint.xml"), first_checkpoint);
    double elapsed = checkpoint_elapsed();
    EXPECT_GE(elapsed, 78);
    EXPECT_LT(elapsed, 138) << tessaron_log();

    disk.release();
    E2E_SESSION second = run();
    ASSERT_EQ(second.runs.size(), 1u) << second.json;
    EXPECT_EQ(second.runs[0].exit_status, 0) << tessaron_log();
    EXPECT_EQ(second.runs[0].finish_text, "0\n");
    EXPECT_EQ(log_count("Restore from previously saved snapshot."), 1) << tessaron_log();
    EXPECT_TRUE(registered_vms().empty());
}

// Full while the loop runs, then the client quits: the VM is powered off, or
// its state saved, and the temporary exit cannot be written.
TEST_P(DiskFullTest, FullBeforeAClientQuit) {
    quit_on_a_full_disk("");
}

TEST_P(DiskFullTest, FullBeforeAClientQuitWithSavedStates) {
    quit_on_a_full_disk("    <enable_vm_savestate_usage/>\n");
}

// Full while the loop runs, then VirtualBox cannot be reached.
TEST_P(DiskFullTest, FullBeforeALostConnection) {
    write_job(job_xml(""), "cpu 30\n");
    keep_log_outside();
    WHEN_THEN when([&] { return loop_runs(); },
                   [&] {
                       fill();
                       set_faults(
                           "on showvminfo times 1 do error E_FAIL 0x80004005 "
                           "Unexpected failure\n");
                   });
    E2E_SESSION s = run();
    ASSERT_TRUE(filled);
    expect_restart_later(s);
    EXPECT_TRUE(
        log_has("ERROR: Tessaron lost communication with VirtualBox, rescheduling task "
                "for a later time."));
    printf("RECORD full-before-lost-connection %s: state %s\n", GetParam().name,
           vm_state(vm).c_str());
}

// Full while the loop runs, then the job finishes: its time is up (the F8
// ending, 0), or the client aborts it (194).
TEST_P(DiskFullTest, FullBeforeTheJobsTimeIsUp) {
    write_job(job_xml("    <job_duration>30</job_duration>\n"), "cpu 30\n");
    E2E_SESSION s = run_to_finish();
    expect_finished_with(s, 0);
}

TEST_P(DiskFullTest, FullBeforeAnAbort) {
    write_job(job_xml(""), "cpu 30\n");
    set_scenario("at 20 abort\n");
    E2E_SESSION s = run_to_finish();
    expect_finished_with(s, 194);
}

INSTANTIATE_TEST_SUITE_P(Mode, DiskFullTest, ::testing::ValuesIn(MODES), mode_name);
