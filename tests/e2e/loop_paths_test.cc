// The endings the monitoring loop takes, each run end to end: tessaron under
// slot-runner against vbox-sim, judged by the job's exit status, the finish or
// temporary-exit file, the log lines of the ending and what is left of the VM.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_harness.h"
#include "e2e/faults_once_looping.h"

namespace {

// Whole expected text of the temporary-exit file, compared for equality, so the final line end
// counts. Shared by the refused pause and resume, the failed checkpoint and the failed poll.
const char UNMANAGEABLE[] = "86400\nVM job unmanageable, restarting later.\n";

const char QUIT[] = "Ending: the client asked the job to quit.";
const char NO_HEARTBEAT[] = "Ending: the client is no longer there (no heartbeat).";

// The first line each of the endings' VM actions logs.
const char* const CLEAN_UP_LINES[] = {"Powering off VM.", "Stopping VM.",
                                      "Creating new snapshot for VM."};

bool is_clean_up_line(const std::string& line) {
    for (const char* clean_up : CLEAN_UP_LINES) {
        if (line == clean_up) return true;
    }
    return false;
}

// Every case gets the shared folder and both trigger files, so the guest scripts can rely on the
// names "done" and "later". The body is spliced in before the closing tag and must consist of
// complete elements.
std::string job_xml(const std::string& body) {
    return "<vbox_job>\n"
           "    <os_name>Linux26_64</os_name>\n"
           "    <memory_size_mb>512</memory_size_mb>\n"
           "    <enable_shared_directory/>\n"
           "    <completion_trigger_file>done</completion_trigger_file>\n"
           "    <temporary_exit_trigger_file>later</temporary_exit_trigger_file>\n" +
           body + "</vbox_job>\n";
}

// A separator at the very end adds no empty part, but one in the middle does: "a\n" gives {"a"},
// "a\n\nb" gives {"a", "", "b"}. Empty text gives no parts.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::stringstream ss(text);
    std::string part;
    while (std::getline(ss, part, sep)) parts.push_back(part);
    return parts;
}

// One ending. A finish leaves no VM behind unless vm_state names the state
// the design leaves it in; a temporary exit leaves it registered in vm_state.
struct LoopEnding {
    std::string name;
    bool finish = false;
    int status = 0;
    std::string ending_file;  // velto_finish_called or velto_temporary_exit
    std::string vm_state;     // "" after a finish: the VM is gone with its disk
    std::string job_body, guest_script, scenario_text, fault_rules;
    std::vector<std::string> runner_args;
    double speed = 1;
    // Messages of the log; one with line ends stands for consecutive lines.
    std::vector<std::string> log;
    std::string output_file;  // the slot's "output"; "" = absent
    bool snapshot_taken = false;
    std::string kept, gone;  // files of shared/ left, and removed, by the ending
    // The line that says why, where no other line of the ending does.
    std::string ending_line;

    LoopEnding& job(const std::string& v) { return job_body = v, *this; }
    LoopEnding& guest(const std::string& v) { return guest_script = v, *this; }
    LoopEnding& scenario(const std::string& v) { return scenario_text = v, *this; }
    LoopEnding& faults(const std::string& v) { return fault_rules = v, *this; }
    LoopEnding& runner(const std::vector<std::string>& v) { return runner_args = v, *this; }
    LoopEnding& accelerated(double v) { return speed = v, *this; }
    LoopEnding& logs(const std::vector<std::string>& v) { return log = v, *this; }
    LoopEnding& output(const std::string& v) { return output_file = v, *this; }
    LoopEnding& snapshot() { return snapshot_taken = true, *this; }
    LoopEnding& keeps(const std::string& v) { return kept = v, *this; }
    LoopEnding& removes(const std::string& v) { return gone = v, *this; }
    LoopEnding& says_why(const std::string& v) { return ending_line = v, *this; }
};

// The finish file is expected to hold just the status and a line end, so 194 gives "194\n". A case
// whose file also carries a message has to replace ending_file afterwards.
LoopEnding finishes(const char* name, int status, const std::string& vm_state = "") {
    LoopEnding c;
    c.name = name;
    c.finish = true;
    c.status = status;
    c.ending_file = std::to_string(status) + "\n";
    c.vm_state = vm_state;
    return c;
}

// The status stays at its default of 0: a temporary exit is expected to end the process normally,
// and only the file tells it from a success.
LoopEnding exits_temporarily(const char* name, const std::string& file,
                             const std::string& vm_state = "poweroff") {
    LoopEnding c;
    c.name = name;
    c.ending_file = file;
    c.vm_state = vm_state;
    return c;
}

// GoogleTest prints the parameter with this when a case fails, which keeps the report down to the
// case's name.
std::ostream& operator<<(std::ostream& os, const LoopEnding& c) {
    return os << c.name;
}

}  // namespace

class E2eLoopPathTest : public E2eTest, public ::testing::WithParamInterface<LoopEnding> {
  protected:
    // The cases pass no --result-name, so this has to match slot-runner's default for the
    // registered name to be found.
    const std::string vm = e2e_vm_name("slot_runner_result");

    // The lines, consecutive, among the log's messages.
    bool log_has_lines(const std::string& message) const {
        // A logged message that contains a line end is spread over several log lines. "VM
        // Completion Message: all done\n." becomes two wanted lines, the text and a lone ".",
        // which must follow each other directly.
        std::vector<std::string> want = split(message, '\n');
        std::vector<std::string> have = log_messages();
        // Written as a sum because the sizes are unsigned: have.size() - want.size() would wrap
        // round to a huge bound when the log is shorter than the message.
        for (size_t i = 0; i + want.size() <= have.size(); i++) {
            bool all = true;
            for (size_t j = 0; j < want.size() && all; j++) all = have[i + j] == want[j];
            if (all) return true;
        }
        return false;
    }

    // Counts the VBoxManage calls that hold the words as neighbouring, whole arguments, at any
    // position. {"take"} therefore matches a snapshot call whatever VM name comes before it.
    int calls_with(const std::vector<std::string>& words) const {
        int n = 0;
        for (const auto& call : sim_calls()) {
            for (size_t i = 0; i + words.size() <= call.size(); i++) {
                bool all = true;
                for (size_t j = 0; j < words.size() && all; j++) all = call[i + j] == words[j];
                if (all) {
                    n++;
                    // One match is enough: a call that repeats the words still counts once.
                    break;
                }
            }
        }
        return n;
    }

    // The ending's reason, once and ahead of the VM's clean-up; none from an
    // ending whose own lines say why. No line holds only the full stop of a
    // guest's message.
    void expect_reason_line(const LoopEnding& c) {
        std::vector<std::string> log = log_messages();
        std::vector<size_t> reasons;
        size_t first_clean_up = log.size();
        for (size_t i = 0; i < log.size(); i++) {
            if (log[i].compare(0, 8, "Ending: ") == 0) reasons.push_back(i);
            if (first_clean_up == log.size() && is_clean_up_line(log[i])) first_clean_up = i;
        }
        EXPECT_EQ(log_count("."), 0) << tessaron_log();
        if (c.ending_line.empty()) {
            EXPECT_EQ(reasons.size(), 0u) << tessaron_log();
            return;
        }
        ASSERT_EQ(reasons.size(), 1u) << tessaron_log();
        EXPECT_EQ(log[reasons[0]], c.ending_line);
        EXPECT_LT(reasons[0], first_clean_up) << tessaron_log();
        EXPECT_LT(first_clean_up, log.size()) << "no clean-up line:\n" << tessaron_log();
    }

    void expect_ending(const E2E_SESSION& s, const LoopEnding& c) {
        ASSERT_EQ(s.runner_status, 0) << s.json;
        ASSERT_EQ(s.runs.size(), 1u) << s.json;
        const E2E_RUN& r = s.runs[0];
        EXPECT_FALSE(r.timed_out) << tessaron_log();
        EXPECT_TRUE(r.exited) << s.json;
        EXPECT_EQ(r.exit_status, c.status) << tessaron_log();
        if (c.finish) {
            EXPECT_TRUE(r.finish_called);
            EXPECT_EQ(r.finish_text, c.ending_file);
            EXPECT_FALSE(r.temporary_exit) << r.temporary_exit_text;
        } else {
            EXPECT_TRUE(r.temporary_exit);
            EXPECT_EQ(r.temporary_exit_text, c.ending_file);
            EXPECT_FALSE(r.finish_called) << r.finish_text;
        }
        for (const std::string& line : c.log) {
            EXPECT_TRUE(log_has_lines(line)) << line << "\n--- log:\n" << tessaron_log();
        }
        expect_reason_line(c);
        EXPECT_EQ(vm_processes_alive(), 0);
        if (c.vm_state.empty()) {
            EXPECT_EQ(registered_vms(), std::vector<std::string>{});
            EXPECT_EQ(registered_disks(), std::vector<std::string>{});
            EXPECT_FALSE(e2e_path_exists(slot_dir + "/vm_image.vdi"));
        } else {
            EXPECT_EQ(registered_vms(), std::vector<std::string>{vm});
            EXPECT_EQ(vm_state(vm), c.vm_state);
            EXPECT_EQ(registered_disks(), std::vector<std::string>{slot_dir + "/vm_image.vdi"});
        }
        if (c.output_file.empty()) {
            EXPECT_FALSE(e2e_path_exists(slot_dir + "/output"));
        } else {
            EXPECT_EQ(e2e_file_text(slot_dir + "/output"), c.output_file);
        }
        EXPECT_EQ(calls_with({"take"}) > 0, c.snapshot_taken);
        if (!c.kept.empty()) {
            EXPECT_TRUE(e2e_path_exists(slot_dir + "/shared/" + c.kept));
        }
        if (!c.gone.empty()) {
            EXPECT_FALSE(e2e_path_exists(slot_dir + "/shared/" + c.gone));
        }
    }
};

TEST_P(E2eLoopPathTest, EndsAsDesigned) {
    const LoopEnding& c = GetParam();
    write_job(job_xml(c.job_body), c.guest_script);
    // In place before the run starts, so these rules can already hit start-up calls. They have to
    // match something start-up does not do, or name a later moment as "host-oom-at 2" does.
    if (!c.fault_rules.empty()) set_faults(c.fault_rules);
    set_scenario(c.scenario_text);
    // The limit counts accelerated seconds. It leaves room for a first checkpoint offset of 599 s,
    // which at speed 40 takes about 15 real seconds.
    E2E_SESSION s = run_job(c.runner_args, {}, c.speed, 900);
    expect_ending(s, c);
}

// Appended directly to a match clause, hence the leading space; the line end closes the rule.
const char LOCKED[] =
    " do error VBOX_E_INVALID_OBJECT_STATE 0x80bb0007 The machine 'x' is already locked for a "
    "session (or being unlocked)\n";

INSTANTIATE_TEST_SUITE_P(
    Endings, E2eLoopPathTest,
    ::testing::Values(
        exits_temporarily("QuitPowersOff", "86400\n")
            .scenario("at 3 quit\n")
            .logs({"Powering off VM."})
            .says_why(QUIT),
        exits_temporarily("QuitSavesState", "86400\n", "saved")
            .job("    <enable_vm_savestate_usage/>\n")
            .scenario("at 3 quit\n")
            .logs({"Creating new snapshot for VM.", "Checkpoint completed.", "Stopping VM."})
            .snapshot()
            .says_why(QUIT),
        // 30 s without a heartbeat, accelerated.
        exits_temporarily("HeartbeatsStop", "86400\n")
            .scenario("at 2 stop_heartbeats\n")
            .accelerated(10)
            .logs({"No heartbeat from client for 30 sec - exiting",
                   "timer handler: client dead, exiting", "Powering off VM."})
            .says_why(NO_HEARTBEAT),
        exits_temporarily("ClientVanishes", "86400\n")
            .runner({"--client-pid"})
            .scenario("at 3 vanish\n")
            .logs({"VELTO client no longer exists - exiting", "Powering off VM."})
            .says_why(NO_HEARTBEAT),
        finishes("Abort", 194)
            .scenario("at 3 abort\n")
            .says_why("Ending: the client aborted the job."),
        finishes("CompletionSuccess", 0)
            .guest("at 2 write done 0\n")
            .logs({"VM Completion File Detected."})
            .keeps("done"),
        [] {
            LoopEnding c =
                finishes("CompletionCodeWithNotice", 1)
                    .guest("at 2 write done 7\\n1\\nall done\\n\n")
                    .logs({"VM Completion File Detected.", "VM Completion Message: all done."});
            c.ending_file = "1\nall done\n\nnotice\n";
            return c;
        }(),
        finishes("CompletionCodeWithoutNotice", 1)
            .guest("at 2 write done 7\\n0\\nquietly\\n\n")
            .logs({"VM Completion File Detected.", "VM Completion Message: quietly."}),
        exits_temporarily("TemporaryExitFileWithNotice", "3600\nback soon\n\nnotice\n")
            .guest("at 2 write later 3600\\n1\\nback soon\\n\n")
            .logs({"VM Temporary Exit File Detected.", "VM Temporary Exit Message: back soon.",
                   "Creating new snapshot for VM.", "Checkpoint completed.", "Powering off VM."})
            .snapshot()
            .removes("later"),
        exits_temporarily("TemporaryExitFileDelayOnly", "3600\n")
            .guest("at 2 write later 3600\\n\n")
            .logs({"VM Temporary Exit File Detected.", "Checkpoint completed."})
            .snapshot()
            .removes("later"),
        // The VM process died with the host's memory: nothing is left to power
        // off, and VirtualBox shows the machine aborted.
        exits_temporarily("HostOutOfMemory",
                          "86400\nVM Hypervisor was unable to allocate enough memory.\n", "aborted")
            .faults("version 6.1.50r161033\nvm host-oom-at 2\n")
            .logs({"NOTE: VirtualBox has failed to allocate enough memory to continue.\n"
                   "  This might be a temporary problem and so this job will be rescheduled for "
                   "another time."}),
        // The VM dies in the moment it logs the failure, so no poll ever saw
        // the line while the VM ran.
        exits_temporarily("HostOutOfMemoryDiesAtOnce",
                          "86400\nVM Hypervisor was unable to allocate enough memory.\n", "aborted")
            .faults("version 6.1.50r161033\nvm host-oom-at 2 aborts-after 0\n")
            .logs({"NOTE: VirtualBox has failed to allocate enough memory to continue.\n"
                   "  This might be a temporary problem and so this job will be rescheduled for "
                   "another time."}),
        // 7.x: VERR_NO_PAGE_MEMORY and at once a guru meditation, which is the
        // host's fault and no crash of the job; the stuck VM is powered off.
        exits_temporarily("HostOutOfMemoryGuru70",
                          "86400\nVM Hypervisor was unable to allocate enough memory.\n")
            .faults("version 7.0.14r161095\nvm host-oom-at 2\n")
            .logs({"NOTE: VirtualBox has failed to allocate enough memory to continue.\n"
                   "  This might be a temporary problem and so this job will be rescheduled for "
                   "another time.",
                   "Powering off VM."}),
        finishes("ShutdownBeforeJobDuration", 194)
            .job("    <job_duration>100</job_duration>\n")
            .guest("at 2 shutdown 0\n")
            .logs({"VM Premature Shutdown Detected."}),
        finishes("GuestCrash", 194).guest("at 2 crash\n").logs({"VM Premature Shutdown Detected."}),
        finishes("GuruMeditation", 194)
            .guest("at 2 guru\n")
            .logs({"VM Premature Shutdown Detected."}),
        finishes("GuestShutsDown", 0).guest("at 2 shutdown 0\n").logs({"Virtual machine exited."}),
        // The guest's own lines may name VirtualBox's codes; they are not its failures.
        finishes("GuestPrintsFailureCodesThenShutsDown", 0)
            .guest("at 1 log selftest: VERR_VMX_NO_VMX\n"
                   "at 1.5 log selftest: rc=VERR_NO_PAGE_MEMORY\n"
                   "at 2 shutdown 0\n")
            .logs({"Guest Log: selftest: VERR_VMX_NO_VMX", "Virtual machine exited."}),
        finishes("GuestOutOfMemory", 205)
            .guest("at 2 oom\n")
            .logs({"ERROR: VM reports there is not enough memory to finish the task."}),
        // The guest's last words before its VM went away between two polls.
        finishes("GuestOutOfMemoryThenCrashes", 205)
            .guest("at 2 oom\nat 2 crash\n")
            .logs({"ERROR: VM reports there is not enough memory to finish the task."}),
        finishes("GuestOutOfMemoryThenPowersOff", 205)
            .guest("at 2 oom\nat 2 shutdown 0\n")
            .logs({"ERROR: VM reports there is not enough memory to finish the task."}),
        // 31 s of retries of a locked session, accelerated. The client's
        // requests come late enough (in accelerated seconds) to find the
        // loop running.
        exits_temporarily("PauseRefused", UNMANAGEABLE)
            .faults(std::string("on controlvm match \"pause\"") + LOCKED)
            .scenario("at 20 suspend\n")
            .accelerated(8)
            .logs({"ERROR: VM task failed to pause, rescheduling task for a later time."}),
        exits_temporarily("ResumeRefused", UNMANAGEABLE)
            .faults(std::string("on controlvm match \"resume\"") + LOCKED)
            .scenario("at 20 suspend\nat 40 resume\n")
            .accelerated(8)
            .logs({"ERROR: VM task failed to resume, rescheduling task for a later time."}),
        // The first checkpoint waits for the random offset of up to 599 s:
        // accelerated.
        exits_temporarily("CheckpointFails", UNMANAGEABLE)
            .job("    <minimum_checkpoint_interval>5</minimum_checkpoint_interval>\n")
            .faults("on snapshot match \"take\" do error VBOX_E_FILE_ERROR 0x80bb0004 Could not "
                    "create the snapshot\n")
            .runner({"--checkpoint-period", "1"})
            .accelerated(40)
            .logs({"ERROR: Checkpoint maintenance failed, rescheduling task for a later time. "
                   "(-2135228412)"})
            .snapshot(),
        finishes("JobDurationUsedUp", 0)
            .job("    <job_duration>3</job_duration>\n")
            .says_why("Ending: the job's duration of 3 seconds is reached."),
        finishes("JobDurationUsedUpMurv", 0)
            .job("    <job_duration>3</job_duration>\n    <enable_murv_dataformat/>\n")
            .output("Work Unit completed!\n")
            .says_why("Ending: the job's duration of 3 seconds is reached.")),
    [](const ::testing::TestParamInfo<LoopEnding>& info) { return info.param.name; });

// Kept out of the table because its fault must not exist during start-up, where a showvminfo call
// could use up the single failure before the loop polls.
TEST_F(E2eLoopPathTest, PollFailureEndsTemporarily) {
    write_job(job_xml(""));
    // Declared outside the block so that the result outlives the watcher, which is destroyed
    // before expect_ending makes its own queries.
    E2E_SESSION s;
    {
        // One failed poll is lost contact; later polls (the power-off's) work.
        FaultsOnceLooping faults(home_dir, "on showvminfo times 1 do rpc-unavailable\n");
        // Blocks until the session ends, so the watcher has to be constructed first and does its
        // work while this call waits.
        s = run_job();
    }
    // The name is left empty since it only labels table cases. The default state "poweroff"
    // applies: the VM must still be shut down after contact was lost.
    expect_ending(s, exits_temporarily("", UNMANAGEABLE)
                         .logs({"ERROR: Tessaron lost communication with VirtualBox, rescheduling "
                                "task for a later time.",
                                "Powering off VM."}));
}
