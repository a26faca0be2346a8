// A termination signal to tessaron itself (a system shutdown, a console's
// interrupt or hangup) ends the job the way the client's quit does: the VM
// saved or powered off as the job asks and still registered, a temporary
// exit, the slot's lock released.
#include <signal.h>

#include <ostream>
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
    "</vbox_job>\n";

constexpr double SPEED = 3;

struct SIGNAL_CASE {
    const char* signal;  // as the scenario names it
    const char* log_name;
    bool savestate;
    const char* state_left;
};

void PrintTo(const SIGNAL_CASE& c, std::ostream* os) {
    *os << c.signal;
}

class E2eTerminationSignalTest : public E2eTest,
                                 public ::testing::WithParamInterface<SIGNAL_CASE> {};

TEST_P(E2eTerminationSignalTest, SignalEndsTheJobAsAQuit) {
    const SIGNAL_CASE& c = GetParam();
    std::string job = JOB_XML;
    if (c.savestate) job.insert(job.find("</vbox_job>"), "  <enable_vm_savestate_usage/>\n");
    // After the loop's first CPU-time reading (its 10th second), so a saved
    // checkpoint holds CPU time to resume with; the guest would finish later.
    write_job(job, "cpu 30\nat 40 write job_done 0\\n\n");
    set_scenario(std::string("at 20 signal ") + c.signal + "\n");
    E2E_SESSION s = run_job({}, {}, SPEED);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_TRUE(s.runs[0].exited) << "killed by signal " << s.runs[0].signal << "\n"
                                  << tessaron_log();
    EXPECT_EQ(s.runs[0].exit_status, 0);
    EXPECT_FALSE(s.runs[0].finish_called);
    EXPECT_EQ(s.runs[0].temporary_exit_text, "86400\n");
    EXPECT_EQ(log_count(std::string("Received ") + c.log_name + " - quitting"), 1)
        << tessaron_log();
    // The runtime records the signal as the client's quit request.
    EXPECT_EQ(log_count("Ending: the client asked the job to quit."), 1) << tessaron_log();

    std::string vm = e2e_vm_name("slot_runner_result");
    EXPECT_EQ(registered_vms(), std::vector<std::string>{vm});
    EXPECT_EQ(vm_state(vm), c.state_left);
    EXPECT_EQ(vm_processes_alive(), 0);
    EXPECT_EQ(log_count("Checkpoint completed."), c.savestate ? 1 : 0) << tessaron_log();
    EXPECT_FALSE(e2e_path_exists(slot_dir + "/velto_lockfile"));
}

INSTANTIATE_TEST_SUITE_P(Signals, E2eTerminationSignalTest,
                         ::testing::Values(SIGNAL_CASE{"TERM", "SIGTERM", true, "saved"},
                                           SIGNAL_CASE{"INT", "SIGINT", false, "poweroff"},
                                           SIGNAL_CASE{"HUP", "SIGHUP", false, "poweroff"}),
                         [](const ::testing::TestParamInfo<SIGNAL_CASE>& info) {
                             return std::string(info.param.signal);
                         });

}  // namespace
