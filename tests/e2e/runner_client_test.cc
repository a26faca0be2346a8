// slot-runner as a user meets it, with the real tessaron: its default host
// can run a 64-bit guest, and its --timeout ends a job as a client does -
// a quit first, a kill only for a job that does not go - and leaves no VM
// process behind either way.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/e2e_harness.h"
#include "lib/util/clock.h"

namespace {

const char* const JOB_XML =
    "<vbox_job>\n"
    "  <os_name>Linux26_64</os_name>\n"
    "  <memory_size_mb>256</memory_size_mb>\n"
    "  <enable_shared_directory/>\n"
    "  <completion_trigger_file>job_done</completion_trigger_file>\n"
    "</vbox_job>\n";

constexpr double SPEED = 3;

class E2eRunnerClientTest : public E2eTest {};

// No --p-features, as slot-runner's README runs a job by hand.
TEST_F(E2eRunnerClientTest, DefaultHostRunsA64BitGuest) {
    write_job(JOB_XML, "at 2 write job_done 0\\n\n");
    std::vector<std::string> argv = {SLOT_RUNNER_BIN, "--json", "--slot-dir", slot_dir,
                                     "--job",         job_dir,  "--program",  TESSARON_BIN,
                                     "--timeout",     "120"};
    pid_t pid = e2e_start_in_group(dir, argv, home_dir, path("out.json"), path("err.txt"));
    ASSERT_GT(pid, 0);
    double deadline = now_seconds() + 300;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (now_seconds() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "slot-runner did not end";
        }
        usleep(50000);
    }
    std::string json = e2e_file_text(path("out.json"));
    EXPECT_NE(json.find("\"temporary_exit\": null,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"finish_called\": \"0\\n\","), std::string::npos) << json;
    EXPECT_FALSE(log_has("Please upgrade VELTO to the latest version.")) << tessaron_log();
    bool started = false;
    for (const std::string& m : log_messages()) {
        if (m.rfind("Successfully started VM.", 0) == 0) started = true;
    }
    EXPECT_TRUE(started) << tessaron_log();
}

// tessaron honours the quit: it powers its VM off and exits temporarily on
// its own, well within the grace.
TEST_F(E2eRunnerClientTest, TimeoutAsksTessaronToQuit) {
    write_job(JOB_XML, "cpu 30\nat 300 write job_done 0\\n\n");
    E2E_SESSION s = run_job({"--timeout", "25"}, {}, SPEED);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_TRUE(s.runs[0].timed_out);
    EXPECT_TRUE(s.runs[0].exited) << "killed by signal " << s.runs[0].signal;
    EXPECT_EQ(s.runs[0].exit_status, 0);
    EXPECT_EQ(s.runs[0].temporary_exit_text, "86400\n");
    EXPECT_EQ(log_count("Ending: the client asked the job to quit."), 1) << tessaron_log();
    EXPECT_EQ(vm_state(e2e_vm_name("slot_runner_result")), "poweroff");
    EXPECT_EQ(vm_processes_alive(), 0);
}

// A tessaron that cannot answer (stopped) is killed after the grace; its VM
// process, in a session of its own, is powered off by the runner.
TEST_F(E2eRunnerClientTest, TimeoutKillsAJobThatStaysAndPowersItsVmOff) {
    write_job(JOB_XML, "cpu 30\nat 300 write job_done 0\\n\n");
    set_scenario("at 20 signal STOP\n");
    E2E_SESSION s = run_job({"--timeout", "25"}, {}, SPEED);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_TRUE(s.runs[0].timed_out);
    EXPECT_FALSE(s.runs[0].exited);
    EXPECT_EQ(s.runs[0].signal, 9);
    EXPECT_EQ(log_count("Ending: the client asked the job to quit."), 0) << tessaron_log();
    EXPECT_EQ(vm_processes_alive(), 0);
    EXPECT_EQ(vm_state(e2e_vm_name("slot_runner_result")), "poweroff");
}

}  // namespace
