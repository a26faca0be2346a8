// Restarts of the real tessaron under slot-runner and vbox-sim: a job that
// exits temporarily and is started again resumes from its snapshot with the
// elapsed and CPU time of its checkpoint, and a quit leaves the VM saved or
// powered off for the next run.
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_harness.h"

namespace {

const char* const JOB_XML =
    "<vbox_job>\n"
    "  <os_name>Linux26_64</os_name>\n"
    "  <memory_size_mb>256</memory_size_mb>\n"
    "  <enable_shared_directory/>\n"
    "  <completion_trigger_file>job_done</completion_trigger_file>\n"
    "  <temporary_exit_trigger_file>come_back</temporary_exit_trigger_file>\n"
    "</vbox_job>\n";

// Short enough a speed-up to keep every loop iteration within its second,
// so the elapsed time counts whole seconds.
constexpr double SPEED = 3;

class E2eRestartTest : public E2eTest {
  protected:
    void expect_vm_removed() {
        EXPECT_TRUE(registered_vms().empty());
        EXPECT_TRUE(registered_disks().empty());
        EXPECT_EQ(vm_processes_alive(), 0);
    }
};

TEST_F(E2eRestartTest, RestartResumesFromTheSnapshotWithTheCheckpointsTimes) {
    // The guest asks for a temporary exit at 18 s (after the loop's first
    // CPU-time reading, at its 10th second, so the checkpoint holds CPU time
    // to resume with) and completes at 24 s of its own run time. Were the
    // second run to boot it afresh, it would ask for the temporary exit again.
    write_job(JOB_XML, "cpu 30\nat 18 write come_back 1\\n\nat 24 write job_done 0\\n\n");
    set_scenario("restart_after_temporary_exit 1\n");
    E2E_SESSION s = run_job({}, {"--trickle", "5"}, SPEED);

    ASSERT_EQ(s.runs.size(), 2u) << s.json;
    EXPECT_EQ(s.runs[0].exit_status, 0);
    EXPECT_EQ(s.runs[0].temporary_exit_text, "1\n");
    EXPECT_FALSE(s.runs[0].finish_called);
    EXPECT_EQ(s.runs[1].exit_status, 0);
    EXPECT_EQ(s.runs[1].finish_text, "0\n");
    EXPECT_EQ(log_count("VM Temporary Exit File Detected."), 1) << tessaron_log();
    EXPECT_EQ(log_count("Restore from previously saved snapshot."), 1);
    EXPECT_EQ(log_count("Restore completed."), 1);

    // The second run's start-up wrote back what it restored; nothing later
    // took a checkpoint (the interval is the default 600 s).
    std::string checkpoint = e2e_file_text(slot_dir + "/vbox_checkpoint.xml");
    std::string elapsed = e2e_element_text(checkpoint, "elapsed_time");
    double cpu = atof(e2e_element_text(checkpoint, "cpu_time").c_str());
    ASSERT_GE(atof(elapsed.c_str()), 10) << checkpoint;
    ASSERT_GT(cpu, 0) << checkpoint;
    EXPECT_NEAR(s.runs[1].checkpoint_cpu_time, cpu, 1e-6);
    EXPECT_GE(s.runs[1].current_cpu_time, cpu);

    // A CPU-time trickle carries the elapsed time: the second run's first
    // one goes out at once, at the elapsed time it resumed from.
    std::vector<std::string> second_run;
    for (const E2E_TRICKLE& t : s.trickles) {
        if (t.run == 2) second_run.push_back(t.text);
    }
    ASSERT_FALSE(second_run.empty()) << s.json;
    EXPECT_EQ(second_run[0], "<variety>cpu_time</variety>\n<cpu_time>" + elapsed + "</cpu_time>");
    ASSERT_FALSE(s.trickles.empty());
    EXPECT_EQ(s.trickles[0].run, 1);
    EXPECT_EQ(s.trickles[0].text, "<variety>cpu_time</variety>\n<cpu_time>5.000000</cpu_time>");
    expect_vm_removed();
}

// A temporary exit before the loop's first CPU-time reading: the checkpoint
// still carries CPU time, so the next run restores the snapshot just taken
// instead of booting the guest afresh (which would ask to exit again).
TEST_F(E2eRestartTest, EarlyTemporaryExitStillResumesFromItsSnapshot) {
    write_job(JOB_XML, "cpu 30\nat 3 write come_back 1\\n\nat 8 write job_done 0\\n\n");
    set_scenario("restart_after_temporary_exit 1\n");
    E2E_SESSION s = run_job({}, {}, SPEED);

    ASSERT_EQ(s.runs.size(), 2u) << s.json;
    EXPECT_EQ(s.runs[0].temporary_exit_text, "1\n");
    EXPECT_EQ(s.runs[1].exit_status, 0);
    EXPECT_EQ(s.runs[1].finish_text, "0\n");
    EXPECT_EQ(log_count("VM Temporary Exit File Detected."), 1) << tessaron_log();
    EXPECT_EQ(log_count("Restore from previously saved snapshot."), 1);
    expect_vm_removed();
}

// The guest logs a line late in the first run and one early in the second
// VM process's life (its log's stamps start from 0 again). The restarted
// wrapper reads the first process's log before it starts the VM: that line
// is not relayed twice, and the second process's line is not held back.
TEST_F(E2eRestartTest, GuestLinesOfEachVmProcessAreRelayedOnce) {
    write_job(JOB_XML,
              "cpu 30\nat 12 log late in the first run\nat 14 write come_back 1\\n\n"
              "at 17 log early in the second run\nat 22 write job_done 0\\n\n");
    set_scenario("restart_after_temporary_exit 1\n");
    E2E_SESSION s = run_job({}, {}, SPEED);

    ASSERT_EQ(s.runs.size(), 2u) << s.json;
    EXPECT_EQ(s.runs[1].finish_text, "0\n") << tessaron_log();
    EXPECT_EQ(log_count("Restore from previously saved snapshot."), 1);
    EXPECT_EQ(log_count("Guest Log: late in the first run"), 1) << tessaron_log();
    EXPECT_EQ(log_count("Guest Log: early in the second run"), 1);
    expect_vm_removed();
}

// The first run made the VM, with a web application's forward and a remote
// desktop, and then could not start it (a session lock: a temporary exit
// that leaves the VM as it is) before any checkpoint recorded the ports. The
// next run finds the VM registered and takes the ports it still forwards.
TEST_F(E2eRestartTest, PortsOfAVmMadeBeforeAnyCheckpointAreAnnouncedAgain) {
    std::string job = JOB_XML;
    job.insert(job.find("</vbox_job>"),
               "  <enable_network/>\n  <pf_guest_port>80</pf_guest_port>\n"
               "  <enable_remotedesktop/>\n");
    write_job(job, "at 3 write job_done 0\\n\n");
    set_faults(
        "on startvm do error VBOX_E_INVALID_OBJECT_STATE 0x80bb0007 The machine 'velto' is "
        "already locked for a session (or being unlocked)\n");
    E2E_SESSION first = run_job({}, {}, 20);
    ASSERT_EQ(first.runs.size(), 1u) << first.json;
    ASSERT_EQ(first.runs[0].temporary_exit_text, "86400\nVM environment needed to be cleaned up.\n")
        << tessaron_log();
    EXPECT_TRUE(first.announcements.empty()) << first.json;
    EXPECT_EQ(e2e_element_value(e2e_file_text(slot_dir + "/vbox_checkpoint.xml"), "webapi_port"),
              -1);

    // The ports the VM was made with.
    std::string web_port, desktop_port;
    for (const std::vector<std::string>& call : sim_calls()) {
        for (size_t i = 0; i + 1 < call.size(); i++) {
            if (call[i] == "--vrdeport") desktop_port = call[i + 1];
            if (call[i] == "--natpf1") {
                // ",tcp,127.0.0.1,<host port>,,80"
                std::vector<std::string> fields;
                std::stringstream rule(call[i + 1]);
                for (std::string field; std::getline(rule, field, ',');) fields.push_back(field);
                if (fields.size() == 6 && fields[5] == "80") web_port = fields[3];
            }
        }
    }
    ASSERT_FALSE(web_port.empty()) << tessaron_log();
    ASSERT_FALSE(desktop_port.empty());

    set_faults("");
    E2E_SESSION second = run_job({}, {}, SPEED);
    ASSERT_EQ(second.runs.size(), 1u) << second.json;
    EXPECT_EQ(second.runs[0].finish_text, "0\n") << tessaron_log();
    EXPECT_TRUE(log_has("Detected: Web Application Enabled (http://localhost:" + web_port + ")"))
        << tessaron_log();
    EXPECT_TRUE(log_has("Detected: Remote Desktop Enabled (localhost:" + desktop_port + ")"));
    bool web_announced = false, desktop_announced = false;
    for (const std::string& a : second.announcements) {
        web_announced |= a.find("http://localhost:" + web_port) != std::string::npos;
        desktop_announced |=
            a.find("<remote_desktop_addr>localhost:" + desktop_port) != std::string::npos;
    }
    EXPECT_TRUE(web_announced) << second.json;
    EXPECT_TRUE(desktop_announced) << second.json;
    // Written down this time, for the runs after this one.
    EXPECT_EQ(e2e_file_text(slot_dir + "/vbox_webapi.xml"),
              "<webapi>\n  <host_port>" + web_port + "</host_port>\n</webapi>\n");
    EXPECT_EQ(
        e2e_file_text(slot_dir + "/vbox_remote_desktop.xml"),
        "<remote_desktop>\n  <host_port>" + desktop_port + "</host_port>\n</remote_desktop>\n");
    expect_vm_removed();
}

struct QUIT_CASE {
    const char* name;
    bool savestate;
    const char* state_left;
};

void PrintTo(const QUIT_CASE& c, std::ostream* os) {
    *os << c.name;
}

class E2eRestartQuitTest : public E2eRestartTest,
                           public ::testing::WithParamInterface<QUIT_CASE> {};

TEST_P(E2eRestartQuitTest, QuitLeavesTheVmForTheNextRun) {
    const QUIT_CASE& c = GetParam();
    std::string job = JOB_XML;
    if (c.savestate) job.insert(job.find("</vbox_job>"), "  <enable_vm_savestate_usage/>\n");
    // The quit comes after the loop's first CPU-time reading (its 10th
    // second), so a saved checkpoint holds CPU time to resume with.
    write_job(job, "cpu 30\nat 26 write job_done 0\\n\n");
    set_scenario("at 20 quit\n");
    E2E_SESSION first = run_job({}, {}, SPEED);

    ASSERT_EQ(first.runs.size(), 1u) << first.json;
    EXPECT_EQ(first.runs[0].exit_status, 0);
    EXPECT_FALSE(first.runs[0].finish_called);
    EXPECT_EQ(first.runs[0].temporary_exit_text, "86400\n");
    std::string vm = e2e_vm_name("slot_runner_result");
    EXPECT_EQ(registered_vms(), std::vector<std::string>{vm});
    EXPECT_EQ(vm_state(vm), c.state_left);
    EXPECT_EQ(vm_processes_alive(), 0);
    EXPECT_EQ(log_count("Checkpoint completed."), c.savestate ? 1 : 0) << tessaron_log();
    double cpu = atof(
        e2e_element_text(e2e_file_text(slot_dir + "/vbox_checkpoint.xml"), "cpu_time").c_str());
    if (c.savestate) {
        EXPECT_GT(cpu, 0);
    } else {
        EXPECT_EQ(cpu, 0);
    }

    // The client starts the job again later: it carries on and finishes,
    // from the saved guest or from a fresh boot.
    set_scenario("");
    E2E_SESSION second = run_job({}, {}, SPEED);

    ASSERT_EQ(second.runs.size(), 1u) << second.json;
    EXPECT_EQ(second.runs[0].exit_status, 0);
    EXPECT_EQ(second.runs[0].finish_text, "0\n");
    EXPECT_EQ(log_count("Restore from previously saved snapshot."), c.savestate ? 1 : 0)
        << tessaron_log();
    EXPECT_EQ(log_count("VM Completion File Detected."), 1);
    expect_vm_removed();
}

INSTANTIATE_TEST_SUITE_P(Quit, E2eRestartQuitTest,
                         ::testing::Values(QUIT_CASE{"savestate", true, "saved"},
                                           QUIT_CASE{"poweroff", false, "poweroff"}),
                         [](const ::testing::TestParamInfo<QUIT_CASE>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
