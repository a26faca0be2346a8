// The fault matrix: every failure vbox-sim can inject, at every stage of a
// run that can meet it, run end to end (tessaron under slot-runner against
// vbox-sim, time accelerated) and judged by the exit path the design gives
// it: the exit status or the temporary exit with its delay and reason, the
// finish or temporary-exit file, the log line that matters, and what is left
// of the VM. Cells where a fault cannot happen at a stage are listed in the
// results table, not here.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/e2e_harness.h"
#include "reliability/fault_matrix_support.h"

namespace {

const char TIMED_OUT[] = "VBoxManage did not finish within 900 seconds; stopped it.";
const char CLEANUP[] = "86400\nVM environment needed to be cleaned up.\n";
const char UNMANAGEABLE[] = "86400\nVM job unmanageable, restarting later.\n";
const char DETECTION_FAILED[] = "86400\nDetection of VM Hypervisor failed.\n";
const char LOST_CONTACT[] =
    "ERROR: Tessaron lost communication with VirtualBox, rescheduling task for a later time.";
const char DUMPED[] = "    Hypervisor System Log:";

std::string job_xml(const std::string& body) {
    return "<vbox_job>\n"
           "    <os_name>Linux26_64</os_name>\n"
           "    <memory_size_mb>256</memory_size_mb>\n"
           "    <enable_shared_directory/>\n"
           "    <completion_trigger_file>done</completion_trigger_file>\n" +
           body + "</vbox_job>\n";
}

// What is left of the VM: nothing (removed with its disk), the VM in a
// state, or nothing ever registered.
enum class VM_LEFT { REMOVED, STATE };

struct CELL {
    std::string name;
    // The run.
    std::string faults;          // the faults file from the start
    std::string looping_faults;  // written once the loop runs
    std::string job_body, guest = "", scenario;
    std::vector<std::string> runner_args;
    double speed = 20;
    // The design's ending.
    bool finish = false;
    int status = 0;                    // finish: the status the job finishes with
    std::string ending;                // temporary exit: the temporary-exit file's text
    std::string path;                  // T1..F8, for the report
    std::vector<std::string> log;      // messages that must be in the log
    std::vector<std::string> not_log;  // and messages that must not
    VM_LEFT vm = VM_LEFT::REMOVED;
    std::string vm_state;  // VM_LEFT::STATE
    // A subcommand word and how often it may run at most (a timed-out run is
    // not retried), 0 = not checked.
    std::string counted;
    int at_most = 0;

    CELL& with_faults(const std::string& v) { return faults = v, *this; }
    CELL& once_looping(const std::string& v) { return looping_faults = v, *this; }
    CELL& job(const std::string& v) { return job_body = v, *this; }
    CELL& guest_script(const std::string& v) { return guest = v, *this; }
    CELL& client(const std::string& v) { return scenario = v, *this; }
    CELL& runner(const std::vector<std::string>& v) { return runner_args = v, *this; }
    CELL& accelerated(double v) { return speed = v, *this; }
    CELL& logs(const std::vector<std::string>& v) { return log = v, *this; }
    CELL& never_logs(const std::vector<std::string>& v) { return not_log = v, *this; }
    CELL& leaves(const std::string& state) {
        vm = VM_LEFT::STATE;
        vm_state = state;
        return *this;
    }
    CELL& runs_at_most(const std::string& word, int n) {
        counted = word;
        at_most = n;
        return *this;
    }
};

CELL finishes(const std::string& name, const std::string& path, int status) {
    CELL c;
    c.name = name;
    c.path = path;
    c.finish = true;
    c.status = status;
    return c;
}

CELL exits_temporarily(const std::string& name, const std::string& path,
                       const std::string& ending) {
    CELL c;
    c.name = name;
    c.path = path;
    c.ending = ending;
    return c;
}

std::ostream& operator<<(std::ostream& os, const CELL& c) {
    return os << c.name;
}

// Stage scenarios.
const char PAUSE_CLIENT[] = "at 20 suspend\nat 120 quit\n";
const char PAUSE_CLIENT_LONG[] = "at 20 suspend\nat 1100 quit\n";
const char RESUME_CLIENT[] = "at 20 suspend\nat 60 resume\nat 160 quit\n";
// Late enough at 100x for a start-up slowed by a loaded machine.
const char RESUME_CLIENT_LONG[] = "at 200 suspend\nat 210 resume\nat 1300 quit\n";
const char CHECKPOINTING[] = "    <minimum_checkpoint_interval>5</minimum_checkpoint_interval>\n";
const char SAVING[] = "    <enable_vm_savestate_usage/>\n";

std::string on(const std::string& subcommand, const std::string& action) {
    return "on " + subcommand + " " + action;
}
std::string on_match(const std::string& subcommand, const std::string& text,
                     const std::string& action) {
    return "on " + subcommand + " match \"" + text + "\" " + action;
}

}  // namespace

class FaultMatrixTest : public E2eTest, public ::testing::WithParamInterface<CELL> {
  protected:
    const std::string vm = e2e_vm_name("slot_runner_result");

    int calls_with(const std::string& word) const {
        int n = 0;
        for (const auto& call : sim_calls()) {
            for (const std::string& a : call) {
                if (a == word) {
                    n++;
                    break;
                }
            }
        }
        return n;
    }
};

TEST_P(FaultMatrixTest, EndsOnTheDesignedPath) {
    const CELL& c = GetParam();
    write_job(job_xml(c.job_body), c.guest);
    if (!c.faults.empty()) set_faults(c.faults);
    set_scenario(c.scenario);
    E2E_SESSION s;
    {
        std::unique_ptr<FaultsOnceLooping> later;
        if (!c.looping_faults.empty()) {
            later = std::make_unique<FaultsOnceLooping>(home_dir, c.looping_faults);
        }
        s = run_job(c.runner_args, {}, c.speed, 2500);
    }
    // Judge what is left with a healthy VirtualBox.
    set_faults("");

    ASSERT_EQ(s.runner_status, 0) << s.json;
    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    const E2E_RUN& r = s.runs[0];
    ASSERT_FALSE(r.timed_out) << "hang\n" << tessaron_log();
    ASSERT_TRUE(r.exited) << "crash, signal " << r.signal << "\n" << tessaron_log();
    if (c.finish) {
        EXPECT_EQ(r.exit_status, c.status & 0xff) << tessaron_log();
        EXPECT_TRUE(r.finish_called) << s.json;
        EXPECT_EQ(r.finish_text, std::to_string(c.status) + "\n");
        EXPECT_FALSE(r.temporary_exit) << r.temporary_exit_text;
    } else {
        EXPECT_EQ(r.exit_status, 0) << tessaron_log();
        EXPECT_TRUE(r.temporary_exit) << s.json << tessaron_log();
        EXPECT_EQ(r.temporary_exit_text, c.ending);
        EXPECT_FALSE(r.finish_called) << r.finish_text;
    }
    for (const std::string& line : c.log) {
        EXPECT_TRUE(log_has(line)) << line << "\n--- log:\n" << tessaron_log();
    }
    for (const std::string& line : c.not_log) {
        EXPECT_FALSE(log_has(line)) << line;
    }
    EXPECT_EQ(vm_processes_alive(), 0) << "VM process left behind";
    if (c.vm == VM_LEFT::REMOVED) {
        EXPECT_EQ(registered_vms(), std::vector<std::string>{});
        EXPECT_EQ(registered_disks(), std::vector<std::string>{});
    } else {
        EXPECT_EQ(registered_vms(), std::vector<std::string>{vm});
        EXPECT_EQ(vm_state(vm), c.vm_state) << tessaron_log();
    }
    if (c.at_most > 0) {
        EXPECT_LE(calls_with(c.counted), c.at_most) << c.counted;
        EXPECT_GE(calls_with(c.counted), 1) << c.counted;
    }
}

// Detection: --version (initialize) and list hostinfo (readiness).
INSTANTIATE_TEST_SUITE_P(
    Detection, FaultMatrixTest,
    ::testing::Values(
        exits_temporarily("VersionSessionLock", "T1", DETECTION_FAILED)
            .with_faults(on("--version", DO_LOCK))
            .runs_at_most("--version", 6),
        exits_temporarily("VersionServiceUnreachable", "T1", DETECTION_FAILED)
            .with_faults(on("--version", DO_SERVICE)),
        exits_temporarily("VersionRpcGone", "T1", DETECTION_FAILED)
            .with_faults(on("--version", DO_RPC)),
        exits_temporarily("VersionEFail", "T1", DETECTION_FAILED)
            .with_faults(on("--version", DO_E_FAIL)),
        exits_temporarily("VersionHangs", "T1", DETECTION_FAILED)
            .with_faults(on("--version", DO_HANG))
            .accelerated(100)
            .logs({TIMED_OUT})
            .runs_at_most("--version", 1),
        exits_temporarily("HostinfoEFail", "T4",
                          "86400\nCommunication with VM Hypervisor failed.\n")
            .with_faults(on_match("list", "hostinfo", DO_E_FAIL)),
        exits_temporarily("HostinfoGarbage", "T4",
                          "86400\nCommunication with VM Hypervisor failed.\n")
            .with_faults(on_match("list", "hostinfo", DO_GARBAGE)),
        exits_temporarily("HostinfoSilent", "T4",
                          "86400\nCommunication with VM Hypervisor failed.\n")
            .with_faults(on_match("list", "hostinfo", DO_SILENT))
            .logs({"WARNING: Communication with VM Hypervisor failed. (Possibly Out of Memory)."}),
        // Nothing was printed: both warnings, the last one is the reason.
        exits_temporarily("HostinfoHangs", "T4",
                          "86400\nCommunication with VM Hypervisor failed.\n")
            .with_faults(on_match("list", "hostinfo", DO_HANG))
            .accelerated(100)
            .logs({TIMED_OUT,
                   "WARNING: Communication with VM Hypervisor failed. (Possibly Out of Memory).",
                   "WARNING: Communication with VM Hypervisor failed."})),
    [](const ::testing::TestParamInfo<CELL>& info) { return info.param.name; });

// Creation: createvm and one of the settings after it.
INSTANTIATE_TEST_SUITE_P(
    Creation, FaultMatrixTest,
    ::testing::Values(
        exits_temporarily("CreateSessionLock", "T6", CLEANUP)
            .with_faults(on("createvm", DO_LOCK))
            .logs({"   NOTE: VM session lock error encountered."}),
        finishes("CreateServiceUnreachable", "F2", CODE_SERVICE)
            .with_faults(on("createvm", DO_SERVICE))
            .logs({DUMPED}),
        finishes("CreateRpcGone", "F2", -148)
            .with_faults(on("createvm", DO_RPC))
            .logs({"    VboxSvc crashed while attempting to restore the current snapshot.  This is "
                   "a critical"})
            .never_logs({"Deregistering VM. (" + e2e_vm_name("slot_runner_result") + ", slot#0)"}),
        finishes("CreateEFail", "F2", CODE_E_FAIL)
            .with_faults(on("createvm", DO_E_FAIL))
            .logs({DUMPED}),
        finishes("CreateHangs", "F2", CODE_TIMEOUT)
            .with_faults(on("createvm", DO_HANG))
            .accelerated(100)
            .logs({TIMED_OUT, DUMPED})
            .runs_at_most("createvm", 1),
        // Read as success, so the next setting finds no machine.
        finishes("CreateGarbage", "F2", CODE_NOT_FOUND).with_faults(on("createvm", DO_GARBAGE)),
        finishes("CreateSilent", "F2", CODE_NOT_FOUND).with_faults(on("createvm", DO_SILENT)),
        finishes("MemorySettingEFail", "F2", CODE_E_FAIL)
            .with_faults(on_match("modifyvm", "--memory", DO_E_FAIL))
            .logs({DUMPED}),
        finishes("DiskAttachEFail", "F2", CODE_E_FAIL)
            .with_faults(on_match("storageattach", "hdd", DO_E_FAIL))
            .logs({DUMPED})),
    [](const ::testing::TestParamInfo<CELL>& info) { return info.param.name; });

// Start: startvm, the VM's own start-up failures, the online wait.
INSTANTIATE_TEST_SUITE_P(
    Start, FaultMatrixTest,
    ::testing::Values(
        exits_temporarily("StartSessionLock", "T6", CLEANUP)
            .with_faults(on("startvm", DO_LOCK))
            .leaves("poweroff"),
        finishes("StartServiceUnreachable", "F2", CODE_SERVICE)
            .with_faults(on("startvm", DO_SERVICE))
            .logs({DUMPED}),
        // The design reads this code as the service dying in a restore and
        // leaves the VM for the client to clean up.
        finishes("StartRpcGone", "F2", -148).with_faults(on("startvm", DO_RPC)).leaves("poweroff"),
        finishes("StartEFail", "F2", CODE_E_FAIL)
            .with_faults(on("startvm", DO_E_FAIL))
            .logs({DUMPED}),
        finishes("StartHangs", "F2", CODE_TIMEOUT)
            .with_faults(on("startvm", DO_HANG))
            .accelerated(100)
            .logs({TIMED_OUT, "VM failed to start.", DUMPED})
            .runs_at_most("startvm", 1),
        // Read as success; no process id ever shows.
        finishes("StartGarbage", "F2", CODE_TIMEOUT)
            .with_faults(on("startvm", DO_GARBAGE))
            .logs({"VM failed to start."}),
        finishes("StartSilent", "F2", CODE_TIMEOUT)
            .with_faults(on("startvm", DO_SILENT))
            .logs({"VM failed to start."}),
        finishes("NoProcessIdLine", "F2", CODE_TIMEOUT)
            .with_faults("vm no-pid-line\n")
            .logs({"VM failed to start.", DUMPED}),
        finishes("AccelerationDisabled", "F2", -148)
            .with_faults("vm hwvirt disabled\n")
            .logs({"    Error Code: ERR_CPU_VM_EXTENSIONS_DISABLED"}),
        finishes("AccelerationUnsupported", "F2", CODE_E_FAIL)
            .with_faults("vm hwvirt unsupported\n")
            .logs({"   NOTE: VirtualBox has reported an improperly configured virtual machine. It "
                   "was configured to require"}),
        exits_temporarily("AccelerationInUse", "T6",
                          "86400\nForign VM Hypervisor locked hardware acceleration features.\n")
            .with_faults("vm hwvirt in-use\n")
            .leaves("poweroff"),
        exits_temporarily("HostOutOfMemoryAtStart", "T6",
                          "86400\nVM Hypervisor was unable to allocate enough memory to start "
                          "VM.\n")
            .with_faults("vm host-oom-at 0\n")
            .leaves("poweroff"),
        // Gone before it was ever seen online: the 300-second wait runs out.
        exits_temporarily("AbortedAtStart", "T5",
                          "86400\nVM Hypervisor failed to enter an online state in a timely "
                          "fashion.\n")
            .with_faults("vm abort-at 0\n")
            .accelerated(40)
            .logs({"NOTE: VM failed to enter an online state within the timeout period."})
            .leaves("aborted"),
        exits_temporarily("GuruMeditationAtStart", "T5",
                          "86400\nVM Hypervisor failed to enter an online state in a timely "
                          "fashion.\n")
            .with_faults("vm guru-at 0\n")
            .accelerated(40)
            .logs({"Powering off VM."})
            .leaves("poweroff"),
        exits_temporarily("NoVmStateAtStart", "T5",
                          "86400\nVM Hypervisor failed to enter an online state in a timely "
                          "fashion.\n")
            .with_faults(on("showvminfo", DO_NO_VMSTATE))
            .accelerated(40)
            .leaves("poweroff")),
    [](const ::testing::TestParamInfo<CELL>& info) { return info.param.name; });

// Poll: the loop's showvminfo, and the VM failing while it runs.
INSTANTIATE_TEST_SUITE_P(
    Poll, FaultMatrixTest,
    ::testing::Values(
        // Six attempts in all: the runner's retries of these codes run out.
        exits_temporarily("PollSessionLock", "T7", UNMANAGEABLE)
            .once_looping(on("showvminfo", std::string("times 6 ") + DO_LOCK))
            .logs({LOST_CONTACT, "Powering off VM."})
            .leaves("poweroff"),
        exits_temporarily("PollServiceUnreachable", "T7", UNMANAGEABLE)
            .once_looping(on("showvminfo", std::string("times 6 ") + DO_SERVICE))
            .logs({LOST_CONTACT})
            .leaves("poweroff"),
        exits_temporarily("PollRpcGone", "T7", UNMANAGEABLE)
            .once_looping(on("showvminfo", std::string("times 1 ") + DO_RPC))
            .logs({LOST_CONTACT})
            .leaves("poweroff"),
        exits_temporarily("PollEFail", "T7", UNMANAGEABLE)
            .once_looping(on("showvminfo", std::string("times 1 ") + DO_E_FAIL))
            .logs({LOST_CONTACT})
            .leaves("poweroff"),
        exits_temporarily("PollHangs", "T7", UNMANAGEABLE)
            .once_looping(on("showvminfo", std::string("times 1 ") + DO_HANG))
            .accelerated(100)
            .logs({TIMED_OUT, LOST_CONTACT})
            .leaves("poweroff"),
        exits_temporarily("PollGarbage", "T7", UNMANAGEABLE)
            .once_looping(on("showvminfo", std::string("times 1 ") + DO_GARBAGE))
            .logs({LOST_CONTACT})
            .leaves("poweroff"),
        exits_temporarily("PollSilent", "T7", UNMANAGEABLE)
            .once_looping(on("showvminfo", std::string("times 1 ") + DO_SILENT))
            .logs({LOST_CONTACT})
            .leaves("poweroff"),
        exits_temporarily("PollNoVmState", "T7", UNMANAGEABLE)
            .once_looping(on("showvminfo", std::string("times 1 ") + DO_NO_VMSTATE))
            .logs({LOST_CONTACT})
            .leaves("poweroff"),
        finishes("VmAborted", "F5", 194)
            .with_faults("vm abort-at 4\n")
            .logs({"VM Premature Shutdown Detected."}),
        finishes("GuruMeditation", "F5", 194)
            .with_faults("vm guru-at 4\n")
            .logs({"VM Premature Shutdown Detected."}),
        exits_temporarily("HostOutOfMemory", "T10",
                          "86400\nVM Hypervisor was unable to allocate enough memory.\n")
            .with_faults("version 6.1.50r161033\nvm host-oom-at 4\n")
            .logs({"NOTE: VirtualBox has failed to allocate enough memory to continue."})
            .leaves("aborted"),
        finishes("GuestOutOfMemory", "F7", 205)
            .guest_script("at 4 oom\n")
            .logs({"ERROR: VM reports there is not enough memory to finish the task."}),
        // An old host's headless start: the failure shows only in VBox.log
        // and the VM then powers off. The job never ran, so the loop ends it
        // as the start failure it is, never as a success. The VM reads
        // running for 30 s (accelerated), so that a loaded machine's start-up
        // still sees it online before it goes.
        finishes("AccelerationDisabledAfterStart", "F2", -148)
            .with_faults("vm hwvirt disabled after-start 30\n")
            .logs({"VM failed to start.", "    Error Code: ERR_CPU_VM_EXTENSIONS_DISABLED"}),
        finishes("AccelerationUnsupportedAfterStart", "F2", -148)
            .with_faults("vm hwvirt unsupported after-start 30\n")
            .logs({"VM failed to start.",
                   "   NOTE: VirtualBox has reported an improperly configured virtual machine. It "
                   "was configured to require"}),
        exits_temporarily("AccelerationInUseAfterStart", "T6",
                          "86400\nForign VM Hypervisor locked hardware acceleration features.\n")
            .with_faults("vm hwvirt in-use after-start 30\n")
            .logs({"VM failed to start."})
            .leaves("poweroff")),
    [](const ::testing::TestParamInfo<CELL>& info) { return info.param.name; });

// Pause and resume at the client's request. Failures other than the session
// lock are tried again every iteration; the client's quit then ends the run.
INSTANTIATE_TEST_SUITE_P(
    PauseResume, FaultMatrixTest,
    ::testing::Values(
        exits_temporarily("PauseSessionLock", "T11", UNMANAGEABLE)
            .with_faults(on_match("controlvm", "pause", DO_LOCK))
            .client(PAUSE_CLIENT)
            .accelerated(10)
            .logs({"ERROR: VM task failed to pause, rescheduling task for a later time."})
            .leaves("poweroff"),
        exits_temporarily("PauseServiceUnreachable", "T8", "86400\n")
            .with_faults(on_match("controlvm", "pause", DO_SERVICE))
            .client(PAUSE_CLIENT)
            .accelerated(10)
            .leaves("poweroff"),
        exits_temporarily("PauseRpcGone", "T8", "86400\n")
            .with_faults(on_match("controlvm", "pause", DO_RPC))
            .client(PAUSE_CLIENT)
            .accelerated(10)
            .leaves("poweroff"),
        exits_temporarily("PauseEFail", "T8", "86400\n")
            .with_faults(on_match("controlvm", "pause", DO_E_FAIL))
            .client(PAUSE_CLIENT)
            .accelerated(10)
            .leaves("poweroff"),
        exits_temporarily("PauseHangs", "T8", "86400\n")
            .with_faults(on_match("controlvm", "pause", std::string("times 1 ") + DO_HANG))
            .client(PAUSE_CLIENT_LONG)
            .accelerated(100)
            .logs({TIMED_OUT})
            .leaves("poweroff"),
        exits_temporarily("PauseGarbage", "T8", "86400\n")
            .with_faults(on_match("controlvm", "pause", DO_GARBAGE))
            .client(PAUSE_CLIENT)
            .accelerated(10)
            .leaves("poweroff"),
        exits_temporarily("PauseSilent", "T8", "86400\n")
            .with_faults(on_match("controlvm", "pause", DO_SILENT))
            .client(PAUSE_CLIENT)
            .accelerated(10)
            .leaves("poweroff"),
        exits_temporarily("ResumeSessionLock", "T12", UNMANAGEABLE)
            .with_faults(on_match("controlvm", "resume", DO_LOCK))
            .client(RESUME_CLIENT)
            .accelerated(10)
            .logs({"ERROR: VM task failed to resume, rescheduling task for a later time."})
            .leaves("poweroff"),
        exits_temporarily("ResumeServiceUnreachable", "T8", "86400\n")
            .with_faults(on_match("controlvm", "resume", DO_SERVICE))
            .client(RESUME_CLIENT)
            .accelerated(10)
            .leaves("poweroff"),
        exits_temporarily("ResumeRpcGone", "T8", "86400\n")
            .with_faults(on_match("controlvm", "resume", DO_RPC))
            .client(RESUME_CLIENT)
            .accelerated(10)
            .leaves("poweroff"),
        exits_temporarily("ResumeEFail", "T8", "86400\n")
            .with_faults(on_match("controlvm", "resume", DO_E_FAIL))
            .client(RESUME_CLIENT)
            .accelerated(10)
            .leaves("poweroff"),
        exits_temporarily("ResumeHangs", "T8", "86400\n")
            .with_faults(on_match("controlvm", "resume", std::string("times 1 ") + DO_HANG))
            .client(RESUME_CLIENT_LONG)
            .accelerated(100)
            .logs({TIMED_OUT})
            .leaves("poweroff"),
        exits_temporarily("ResumeGarbage", "T8", "86400\n")
            .with_faults(on_match("controlvm", "resume", DO_GARBAGE))
            .client(RESUME_CLIENT)
            .accelerated(10)
            .leaves("poweroff"),
        exits_temporarily("ResumeSilent", "T8", "86400\n")
            .with_faults(on_match("controlvm", "resume", DO_SILENT))
            .client(RESUME_CLIENT)
            .accelerated(10)
            .leaves("poweroff")),
    [](const ::testing::TestParamInfo<CELL>& info) { return info.param.name; });

// Snapshot: the loop's checkpoint (the first one waits for the random offset
// of up to 600 s, accelerated).
CELL checkpoint(const std::string& name, const std::string& rule, int code) {
    return exits_temporarily(name, "T13", UNMANAGEABLE)
        .job(CHECKPOINTING)
        .with_faults(rule)
        .runner({"--checkpoint-period", "1"})
        .accelerated(40)
        .logs({"ERROR: Checkpoint maintenance failed, rescheduling task for a later time. (" +
               std::to_string(code) + ")"})
        .leaves("poweroff");
}

INSTANTIATE_TEST_SUITE_P(
    Snapshot, FaultMatrixTest,
    ::testing::Values(
        checkpoint("TakeSessionLock", on_match("snapshot", "take", DO_LOCK), CODE_SESSION_LOCK),
        checkpoint("TakeServiceUnreachable", on_match("snapshot", "take", DO_SERVICE),
                   CODE_SERVICE),
        checkpoint("TakeRpcGone", on_match("snapshot", "take", DO_RPC), CODE_RPC),
        checkpoint("TakeEFail", on_match("snapshot", "take", DO_E_FAIL), CODE_E_FAIL),
        checkpoint("TakeHangs", on_match("snapshot", "take", DO_HANG), CODE_TIMEOUT)
            .accelerated(100)
            .runs_at_most("take", 1),
        // The second checkpoint deletes the first one.
        checkpoint("StaleDeleteEFail", on_match("snapshot", "delete", DO_E_FAIL), CODE_E_FAIL),
        // Read as success: a checkpoint is recorded with no snapshot behind
        // it, and the job goes on to its end.
        finishes("TakeSilent", "F4", 0)
            .job(CHECKPOINTING)
            .with_faults(on_match("snapshot", "take", DO_SILENT))
            .runner({"--checkpoint-period", "1"})
            .guest_script("at 700 write done 0\n")
            .accelerated(40)
            .logs({"Checkpoint completed.", "VM Completion File Detected."}),
        finishes("TakeGarbage", "F4", 0)
            .job(CHECKPOINTING)
            .with_faults(on_match("snapshot", "take", DO_GARBAGE))
            .runner({"--checkpoint-period", "1"})
            .guest_script("at 700 write done 0\n")
            .accelerated(40)
            .logs({"Checkpoint completed.", "VM Completion File Detected."})),
    [](const ::testing::TestParamInfo<CELL>& info) { return info.param.name; });

// Stop: the client's quit with the saved state (savestate) and its abort
// (poweroff). A VM that does not go down is killed after 300 s. The quit
// comes late enough to find the loop running on a slow (sanitizer) build,
// since one before the start ends the run otherwise.
CELL quit_saving(const std::string& name, const std::string& faults) {
    return exits_temporarily(name, "T8", "86400\n")
        .job(SAVING)
        .with_faults(faults)
        .client("at 200 quit\n")
        .accelerated(40)
        .logs(
            {"Stopping VM.", "VM did not stop when requested.", "VM was successfully terminated."})
        .leaves("aborted");
}

INSTANTIATE_TEST_SUITE_P(
    Stop, FaultMatrixTest,
    ::testing::Values(
        quit_saving("SaveSessionLock", on_match("controlvm", "savestate", DO_LOCK)),
        quit_saving("SaveServiceUnreachable", on_match("controlvm", "savestate", DO_SERVICE)),
        quit_saving("SaveRpcGone", on_match("controlvm", "savestate", DO_RPC)),
        quit_saving("SaveEFail", on_match("controlvm", "savestate", DO_E_FAIL)),
        quit_saving("SaveHangs", on_match("controlvm", "savestate", DO_HANG))
            .client("at 500 quit\n")
            .accelerated(100)
            .runs_at_most("savestate", 1),
        quit_saving("SaveGarbage", on_match("controlvm", "savestate", DO_GARBAGE)),
        quit_saving("SaveSilent", on_match("controlvm", "savestate", DO_SILENT)),
        quit_saving("StuckInSaving", "vm never-leaves-saving\n"),
        finishes("AbortPowerOffEFail", "F3", 194)
            .with_faults(on_match("controlvm", "poweroff", DO_E_FAIL))
            .client("at 5 abort\n")
            .accelerated(40)
            .logs({"VM did not power off when requested.", "VM was successfully terminated."})),
    [](const ::testing::TestParamInfo<CELL>& info) { return info.param.name; });
