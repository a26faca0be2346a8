// The client killed with SIGKILL while the job runs: with client_pid 0 the
// job notices after 30 s without heartbeats, with a client pid at the next
// 10 s probe of it; either way the loop then saves the VM (with
// enable_vm_savestate_usage) or powers it off and exits temporarily, and the
// VM process goes too.
#include <signal.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "crash_support.h"
#include "e2e/e2e_harness.h"

namespace {

constexpr double SPEED = 10;

struct CLIENT_CASE {
    const char* name;
    bool client_pid_mode;
    bool savestate;
    double min_seconds;  // accelerated seconds from the kill to the job's end
    double max_seconds;
    const char* message;  // the runtime's line
    const char* state_left;
};

void PrintTo(const CLIENT_CASE& c, std::ostream* os) {
    *os << c.name;
}

class CrashClientTest : public E2eTest, public ::testing::WithParamInterface<CLIENT_CASE> {
  protected:
    void TearDown() override {
        if (job_pid > 0 && crash_process_alive(job_pid)) crash_kill_and_wait(job_pid);
        crash_kill_session_group(session);
        crash_remove_segment(slot_dir);
        E2eTest::TearDown();
    }

    CRASH_SESSION session;
    pid_t job_pid = 0;
};

// The limits: 30 s (300 ticks) after the last heartbeat, which came at most
// about a second before the kill, or the next 10 s probe; then an iteration
// of the loop, and a snapshot and save or a power-off, each a few seconds.
// The margins are wide because a loaded machine stretches every step, and
// the accelerated clock stretches each real stall ten times.
const CLIENT_CASE CASES[] = {
    {"HeartbeatSaved", false, true, 28, 90, "No heartbeat from client for 30 sec - exiting",
     "saved"},
    {"HeartbeatPoweredOff", false, false, 28, 90, "No heartbeat from client for 30 sec - exiting",
     "poweroff"},
    {"ClientPidSaved", true, true, 0, 60, "VELTO client no longer exists - exiting", "saved"},
    {"ClientPidPoweredOff", true, false, 0, 60, "VELTO client no longer exists - exiting",
     "poweroff"},
};

TEST_P(CrashClientTest, JobEndsWithinTheLimitAndLeavesTheVmStopped) {
    const CLIENT_CASE& c = GetParam();
    std::string job =
        "<vbox_job>\n"
        "  <os_name>Linux26_64</os_name>\n"
        "  <memory_size_mb>256</memory_size_mb>\n"
        "  <enable_shared_directory/>\n"
        "  <completion_trigger_file>job_done</completion_trigger_file>\n";
    if (c.savestate) job += "  <enable_vm_savestate_usage/>\n";
    job += "</vbox_job>\n";
    write_job(job, "cpu 5\nat 5000 write job_done 0\\n\n");

    CRASH_SESSION_SPEC spec;
    spec.slot_dir = slot_dir;
    spec.home_dir = home_dir;
    spec.collect_dir = collect_dir;
    spec.scenario = path("scenario.txt");
    spec.job_dir = job_dir;
    spec.speed = SPEED;
    spec.timeout = 3000;
    if (c.client_pid_mode) spec.runner_args.push_back("--client-pid");
    ASSERT_EQ(crash_start_session(spec, dir, session), 0);

    // The checkpoint files are written just before the loop starts; a few
    // seconds more and the client has been heard.
    double deadline = crash_now() + 120;
    while (!e2e_path_exists(slot_dir + "/vbox_checkpoint.xml") && crash_now() < deadline &&
           !crash_wait_session(session, 0)) {
        usleep(20000);
    }
    ASSERT_TRUE(e2e_path_exists(slot_dir + "/vbox_checkpoint.xml"))
        << tessaron_log() << e2e_file_text(session.err_file);
    usleep((useconds_t)(3 / SPEED * 1e6));
    job_pid = crash_find_job(slot_dir);
    ASSERT_GT(job_pid, 0);
    std::string vm = e2e_vm_name("slot_runner_result");
    ASSERT_EQ(vm_state(vm), "running");

    pid_t runner = crash_runner_pid(session);
    ASSERT_GT(runner, 0);
    double killed = crash_now();
    ASSERT_EQ(kill(runner, SIGKILL), 0);
    while (crash_process_alive(job_pid) && crash_now() < killed + 120) usleep(5000);
    double accelerated = (crash_now() - killed) * SPEED;
    ASSERT_FALSE(crash_process_alive(job_pid)) << tessaron_log();

    printf("client killed (%s): the job ended %.1f accelerated s after the kill\n", c.name,
           accelerated);
    EXPECT_GE(accelerated, c.min_seconds);
    EXPECT_LE(accelerated, c.max_seconds);
    EXPECT_TRUE(log_has(c.message)) << tessaron_log();
    EXPECT_EQ(e2e_file_text(slot_dir + "/velto_temporary_exit"), "86400\n");
    EXPECT_FALSE(e2e_path_exists(slot_dir + "/velto_finish_called"));
    EXPECT_EQ(registered_vms(), std::vector<std::string>{vm});
    EXPECT_EQ(vm_state(vm), c.state_left) << tessaron_log();
    EXPECT_EQ(vm_processes_alive(), 0);
    // The client's own stand-in died with it.
    crash_wait_session(session, 5);
}

INSTANTIATE_TEST_SUITE_P(Kill, CrashClientTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<CLIENT_CASE>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
