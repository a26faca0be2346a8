// What the client asks of a running job, end to end: suspend and resume, a
// change of preferences, network suspension. Judged by vbox-sim's calls log
// (what was done to the VM, and how often), the log and the elapsed time the
// job records.
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/e2e_harness.h"

namespace {

std::string job_xml(const std::string& body) {
    return "<vbox_job>\n"
           "    <os_name>Linux26_64</os_name>\n"
           "    <memory_size_mb>512</memory_size_mb>\n" +
           body + "</vbox_job>\n";
}

}  // namespace

class E2eClientControlTest : public E2eTest {
  protected:
    const std::string vm = e2e_vm_name("slot_runner_result");

    // The calls made once the VM was started (VM creation sets the cable and
    // throttles too), whose last arguments are `tail`.
    int running_calls_ending(const std::vector<std::string>& tail) const {
        int n = 0;
        bool started = false;
        for (const auto& call : sim_calls()) {
            if (call.size() > 1 && call[1] == "startvm") started = true;
            if (!started || call.size() < tail.size()) continue;
            if (std::equal(tail.begin(), tail.end(), call.end() - tail.size())) n++;
        }
        return n;
    }

    void expect_quit_ending(const E2E_SESSION& s, const std::string& state) {
        ASSERT_EQ(s.runs.size(), 1u) << s.json;
        EXPECT_EQ(s.runs[0].exit_status, 0) << tessaron_log();
        EXPECT_EQ(s.runs[0].temporary_exit_text, "86400\n") << tessaron_log();
        EXPECT_EQ(registered_vms(), std::vector<std::string>{vm});
        EXPECT_EQ(vm_state(vm), state);
        EXPECT_EQ(vm_processes_alive(), 0);
    }
};

// The quit saves the VM and writes the checkpoint files with the elapsed time;
// the snapshot is left out so that the loop's pause and resume are the only
// ones.
TEST_F(E2eClientControlTest, ElapsedTimeStandsStillWhileSuspended) {
    write_job(
        job_xml("    <enable_vm_savestate_usage/>\n"
                "    <disable_automatic_checkpoints/>\n"));
    set_scenario("at 3 suspend\nat 11 resume\nat 16 quit\n");
    E2E_SESSION s = run_job();
    expect_quit_ending(s, "saved");

    EXPECT_EQ(running_calls_ending({"pause"}), 1);
    EXPECT_EQ(running_calls_ending({"resume"}), 1);
    // About 13 s in the loop, 8 of them suspended: counting the suspended
    // seconds would give more than 11.
    double elapsed =
        e2e_element_value(e2e_file_text(slot_dir + "/vbox_checkpoint.xml"), "elapsed_time");
    EXPECT_GE(elapsed, 2);
    EXPECT_LE(elapsed, 11) << tessaron_log();
}

TEST_F(E2eClientControlTest, PreferenceChangeReappliesCpuCapAndNetworkLimit) {
    write_job(job_xml("    <enable_network/>\n"));
    set_scenario(
        "at 10 reread_app_info cpu_usage_limit=50 max_bytes_sec_up=100000 "
        "max_bytes_sec_down=50000 checkpoint_period=120\n"
        "at 14 quit\n");
    E2E_SESSION s = run_job({"--cpu-usage-limit", "100", "--checkpoint-period", "300"});
    expect_quit_ending(s, "poweroff");

    // The first iteration applies the preferences, the change once more.
    EXPECT_EQ(log_count("Preference change detected"), 2) << tessaron_log();
    EXPECT_EQ(log_count("Checkpoint Interval is now 300 seconds."), 1);
    EXPECT_EQ(log_count("Checkpoint Interval is now 120 seconds."), 1);
    EXPECT_EQ(running_calls_ending({"cpuexecutioncap", "100"}), 1);
    EXPECT_EQ(running_calls_ending({"cpuexecutioncap", "50"}), 1);
    EXPECT_TRUE(log_has("Setting CPU throttle for VM. (50%)"));
    // The smaller of the two rates, 50000 B/s, in whole kilobytes.
    EXPECT_EQ(running_calls_ending({"--limit", "48K"}), 1);
    EXPECT_EQ(running_calls_ending({"set", vm + "_net", "--limit", "48K"}), 1);
    EXPECT_TRUE(log_has("Setting network throttle for VM. (48KB)"));
}

TEST_F(E2eClientControlTest, NetworkSuspensionDisconnectsAndReconnectsOnce) {
    write_job(job_xml("    <enable_network/>\n"));
    set_scenario("at 3 network off\nat 7 network on\nat 11 quit\n");
    E2E_SESSION s = run_job();
    expect_quit_ending(s, "poweroff");

    EXPECT_EQ(running_calls_ending({"modifyvm", vm, "--cableconnected1", "off"}), 1);
    EXPECT_EQ(running_calls_ending({"modifyvm", vm, "--cableconnected1", "on"}), 1);
    EXPECT_EQ(log_count("Disabling network access for VM."), 1) << tessaron_log();
    EXPECT_EQ(log_count("Enabling network access for VM."), 1);
}

// Without enable_network the client's suspension leaves the cable alone.
TEST_F(E2eClientControlTest, NetworkSuspensionIgnoredWithoutNetwork) {
    write_job(job_xml(""));
    set_scenario("at 3 network off\nat 6 network on\nat 8 quit\n");
    E2E_SESSION s = run_job();
    expect_quit_ending(s, "poweroff");

    EXPECT_EQ(running_calls_ending({"--cableconnected1", "off"}), 0);
    EXPECT_EQ(running_calls_ending({"--cableconnected1", "on"}), 0);
}
