// The start-up endings of the real tessaron under slot-runner and vbox-sim:
// the hypervisor checks, the job file, a used-up duration, failed VM starts
// (finishes and temporary exits), a VM that never comes online, and how the
// command line, the init data and standalone running shape the VM.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/e2e_harness.h"
#include "lib/util/clock.h"

namespace {

// A guest that finishes by itself a few seconds after its start.
const char* const JOB_XML =
    "<vbox_job>\n"
    "  <os_name>Linux26_64</os_name>\n"
    "  <memory_size_mb>256</memory_size_mb>\n"
    "  <enable_shared_directory/>\n"
    "  <completion_trigger_file>job_done</completion_trigger_file>\n"
    "  <temporary_exit_trigger_file>come_back</temporary_exit_trigger_file>\n"
    "</vbox_job>\n";
const char* const QUICK_GUEST = "at 3 write job_done 0\\n\n";

const char* const FLOPPY_JOB_XML =
    "<vbox_job>\n"
    "  <os_name>Linux26_64</os_name>\n"
    "  <memory_size_mb>256</memory_size_mb>\n"
    "  <enable_shared_directory/>\n"
    "  <enable_floppyio/>\n"
    "  <completion_trigger_file>job_done</completion_trigger_file>\n"
    "</vbox_job>\n";

// Faster than real time for the waits the start-up has (command retries,
// the 5-second pauses of cleanup and of the start-failure path).
constexpr double FAST = 20;

// The subcommand of a call: its first argument after -q.
std::string subcommand(const std::vector<std::string>& call) {
    for (const std::string& a : call) {
        if (a != "-q") return a;
    }
    return "";
}

// Whether a call with that subcommand has an argument containing `text`.
bool has_call(const std::vector<std::vector<std::string>>& calls, const std::string& sub,
              const std::string& text = "") {
    for (const auto& call : calls) {
        if (subcommand(call) != sub) continue;
        for (const std::string& a : call) {
            if (a.find(text) != std::string::npos) return true;
        }
    }
    return false;
}

// The low byte a negative finish status reaches the parent as.
int exit_byte(int status) {
    return status & 0xff;
}

// Names the cases of a table by their `name`.
template <typename CASE>
std::string case_name(const ::testing::TestParamInfo<CASE>& info) {
    return info.param.name;
}

class E2eStartupTest : public E2eTest {
  protected:
    // An ending before any VM was made: nothing registered, no VM process,
    // no command that changes a VM.
    void expect_no_vm_touched() {
        for (const auto& call : sim_calls()) {
            std::string sub = subcommand(call);
            EXPECT_TRUE(sub == "--version" || sub == "list" || sub == "showvminfo" ||
                        sub == "showhdinfo")
                << "a command that changes a VM: " << sub;
        }
        EXPECT_TRUE(registered_vms().empty());
        EXPECT_EQ(vm_processes_alive(), 0);
    }

    // A finish: the VM, its disk and the image file are gone.
    void expect_vm_removed() {
        EXPECT_TRUE(registered_vms().empty());
        EXPECT_TRUE(registered_disks().empty());
        EXPECT_EQ(vm_processes_alive(), 0);
        EXPECT_FALSE(e2e_path_exists(slot_dir + "/vm_image.vdi"));
    }

    // A temporary exit after the VM was made: registered, no process.
    void expect_vm_left(const std::string& state) {
        std::string vm = e2e_vm_name("slot_runner_result");
        EXPECT_EQ(registered_vms(), std::vector<std::string>{vm});
        EXPECT_EQ(vm_state(vm), state);
        EXPECT_EQ(vm_processes_alive(), 0);
    }

    // Every line of `text` is a line of the log, in order.
    void expect_log_block(const std::string& text) {
        std::vector<std::string> log = log_messages();
        std::vector<std::string> want = e2e_lines(text);
        auto at = log.begin();
        for (const std::string& line : want) {
            at = std::find(at, log.end(), line);
            ASSERT_NE(at, log.end()) << "missing log line: " << line << "\nlog:\n"
                                     << tessaron_log();
            ++at;
        }
    }

    // The machine-readable value of `key` for the VM ("" when missing).
    std::string vm_value(const std::string& vm, const std::string& key) {
        std::string cmd = "VBOX_USER_HOME='" + home_dir + "' '" + SIM_BIN_DIR +
                          "/VBoxManage' -q showvminfo '" + vm + "' --machinereadable";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return "";
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
        pclose(p);
        for (const std::string& line : e2e_lines(out)) {
            if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
            std::string v = line.substr(key.size() + 1);
            if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
            return v;
        }
        return "";
    }

    // Runs tessaron itself in the slot, as without a client: no init data,
    // no shared segment. Its exit status, -1 on a signal or a hang.
    int run_standalone(double timeout) {
        mkdir(slot_dir.c_str(), 0700);
        for (const char* name : {"vbox_job.xml", "vm_image.vdi", "vbox-sim-guest.txt"}) {
            std::string text = e2e_file_text(job_dir + "/" + name);
            FILE* f = fopen((slot_dir + "/" + name).c_str(), "wb");
            if (!f) return -1;
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
        fflush(nullptr);
        pid_t pid = fork();
        if (pid < 0) return -1;
        if (pid == 0) {
            setpgid(0, 0);
            std::string path = std::string(SIM_BIN_DIR) + ":" + getenv("PATH");
            setenv("PATH", path.c_str(), 1);
            setenv("VBOX_USER_HOME", home_dir.c_str(), 1);
            e2e_allow_preloaded_clock();
            if (chdir(slot_dir.c_str()) != 0) _exit(127);
            int null_fd = open("/dev/null", O_RDWR);
            for (int fd = 0; fd < 3; fd++) dup2(null_fd, fd);
            // Sped up like the runs under slot-runner: cleanup pauses 5 s.
            execlp("faketime", "faketime", "-m", "-f", "+0 x5", TESSARON_BIN, (char*)nullptr);
            _exit(127);
        }
        double deadline = now_seconds() + timeout;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (now_seconds() > deadline) {
                kill(-pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            usleep(20000);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(E2eStartupTest, FailedVersionQueryIsTemporaryExit) {
    write_job(JOB_XML, QUICK_GUEST);
    set_faults(
        "on --version do error E_FAIL 0x80004005 The VirtualBox service could not be "
        "reached\n");
    E2E_SESSION s = run_job({}, {}, FAST);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].exit_status, 0);
    EXPECT_FALSE(s.runs[0].finish_called);
    EXPECT_EQ(s.runs[0].temporary_exit_text, "86400\nDetection of VM Hypervisor failed.\n");
    EXPECT_TRUE(log_has("Could not detect VM Hypervisor. Rescheduling execution for a later date."))
        << tessaron_log();
    EXPECT_TRUE(has_call(sim_calls(), "--version"));
    expect_no_vm_touched();
}

TEST_F(E2eStartupTest, SandboxWithWindowIsTemporaryExit) {
    write_job(JOB_XML, QUICK_GUEST);
    E2E_SESSION s = run_job({"--using-sandbox", "--vbox-window"});

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].exit_status, 0);
    EXPECT_FALSE(s.runs[0].finish_called);
    EXPECT_EQ(s.runs[0].temporary_exit_text, "86400\nIncompatible configuration detected.\n");
    expect_log_block(
        "Detected: Sandbox Configuration Enabled\n"
        "Detected: Headless Mode Disabled\n"
        "Invalid configuration detected.\n"
        "NOTE: VELTO cannot be installed as a service and run VirtualBox in headfull mode at the "
        "same time.\n");
    // A sandboxed wrapper keeps VirtualBox's files beside the project
    // directory (here the job folder).
    std::string sandbox_calls = e2e_file_text(dir + "/virtualbox/vbox-sim-calls.log");
    EXPECT_NE(sandbox_calls.find("--version"), std::string::npos);
    EXPECT_EQ(sandbox_calls.find("createvm"), std::string::npos);
    EXPECT_EQ(sandbox_calls.find("startvm"), std::string::npos);
    expect_no_vm_touched();
}

struct VERSION_CASE {
    const char* name;
    const char* version;
    bool refused;
};
void PrintTo(const VERSION_CASE& c, std::ostream* os) {
    *os << c.name;
}

class E2eStartupVersionTest : public E2eStartupTest,
                              public ::testing::WithParamInterface<VERSION_CASE> {};

TEST_P(E2eStartupVersionTest, OldVersionsAreRefusedWithANotice) {
    const VERSION_CASE& c = GetParam();
    write_job(JOB_XML, QUICK_GUEST);
    set_faults(std::string("version ") + c.version + "\n");
    E2E_SESSION s = run_job({}, {}, FAST);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].exit_status, 0);
    EXPECT_TRUE(log_has(std::string("Detected: VirtualBox VboxManage Interface (Version: ") +
                        c.version + ")"))
        << tessaron_log();
    const char* refusal =
        "Incompatible version of VirtualBox detected. Please upgrade to a later version.";
    if (c.refused) {
        EXPECT_EQ(s.runs[0].temporary_exit_text,
                  "86400\nIncompatible version of VirtualBox detected; please upgrade.\n"
                  "notice\n");
        EXPECT_TRUE(log_has(refusal));
        expect_no_vm_touched();
    } else {
        EXPECT_EQ(s.runs[0].finish_text, "0\n");
        EXPECT_FALSE(log_has(refusal));
        expect_vm_removed();
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, E2eStartupVersionTest,
                         ::testing::Values(VERSION_CASE{"v4_3_0", "4.3.0r93012", true},
                                           VERSION_CASE{"v4_2_6", "4.2.6r82870", true},
                                           VERSION_CASE{"v4_3_10", "4.3.10r93012", false}),
                         case_name<VERSION_CASE>);

TEST_F(E2eStartupTest, KernelModuleWarningIsTemporaryExitWithItsReason) {
    write_job(JOB_XML, QUICK_GUEST);
    set_faults("hostinfo kernel-module-warning\n");
    E2E_SESSION s = run_job({}, {}, FAST);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].exit_status, 0);
    EXPECT_FALSE(s.runs[0].finish_called);
    EXPECT_EQ(s.runs[0].temporary_exit_text,
              "86400\nPlease update/recompile VirtualBox kernel drivers.\n");
    expect_log_block(
        "WARNING: The vboxdrv kernel module is not loaded.\n"
        "WARNING: Please update/recompile VirtualBox kernel drivers.\n"
        "Could not communicate with VM Hypervisor. Rescheduling execution for a later date.\n");
    expect_no_vm_touched();
}

struct JOB_FILE_CASE {
    const char* name;
    const char* job_xml;  // nullptr: no job file
    int status;
};
void PrintTo(const JOB_FILE_CASE& c, std::ostream* os) {
    *os << c.name;
}

class E2eStartupJobFileTest : public E2eStartupTest,
                              public ::testing::WithParamInterface<JOB_FILE_CASE> {};

TEST_P(E2eStartupJobFileTest, UnreadableJobFileFinishesWithTheReadersCode) {
    const JOB_FILE_CASE& c = GetParam();
    if (c.job_xml) write_job_file("vbox_job.xml", c.job_xml);
    write_job_file("vm_image.vdi", "stand-in");
    E2E_SESSION s = run_job();

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].exit_status, exit_byte(c.status));
    EXPECT_EQ(s.runs[0].finish_text, std::to_string(c.status) + "\n");
    EXPECT_FALSE(s.runs[0].temporary_exit);
    EXPECT_TRUE(log_has("ERROR: Cannot parse job file: " + std::to_string(c.status)))
        << tessaron_log();
    EXPECT_TRUE(has_call(sim_calls(), "--version"));
    expect_no_vm_touched();
}

INSTANTIATE_TEST_SUITE_P(
    JobFiles, E2eStartupJobFileTest,
    ::testing::Values(JOB_FILE_CASE{"missing", nullptr, -108},
                      JOB_FILE_CASE{"cut_short", "<vbox_job>\n  <os_name>Linux26_64</os_name>\n",
                                    -112},
                      JOB_FILE_CASE{"wrong_root", "<job><os_name>Linux26</os_name></job>\n", -112}),
    case_name<JOB_FILE_CASE>);

TEST_F(E2eStartupTest, UsedUpDurationReturns197WithoutTouchingTheVm) {
    write_job(
        "<vbox_job>\n"
        "  <os_name>Linux26_64</os_name>\n"
        "  <job_duration>100</job_duration>\n"
        "</vbox_job>\n",
        QUICK_GUEST);
    write_job_file("vbox_checkpoint.xml",
                   "<vbox_checkpoint>\n"
                   "    <elapsed_time>100.500000</elapsed_time>\n"
                   "    <cpu_time>42.000000</cpu_time>\n"
                   "    <webapi_port>0</webapi_port>\n"
                   "    <remote_desktop_port>0</remote_desktop_port>\n"
                   "</vbox_checkpoint>\n");
    E2E_SESSION s = run_job();

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].exit_status, 197);
    EXPECT_FALSE(s.runs[0].finish_called);
    EXPECT_FALSE(s.runs[0].temporary_exit);
    // The hypervisor checks ran; nothing after them.
    EXPECT_TRUE(has_call(sim_calls(), "list", "hostinfo"));
    expect_no_vm_touched();
}

// A start that fails for a reason the wrapper cannot cure finishes the job,
// with the VM cleaned up.
TEST_F(E2eStartupTest, HardwareAccelerationDisabledFinishesWith148AndTheNote) {
    write_job(JOB_XML, QUICK_GUEST);
    set_faults("vm hwvirt disabled\n");
    E2E_SESSION s = run_job({}, {}, FAST);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].exit_status, exit_byte(-148));
    EXPECT_EQ(s.runs[0].finish_text, "-148\n");
    EXPECT_FALSE(s.runs[0].temporary_exit);
    expect_log_block(
        "   NOTE: VELTO has detected that your computer's processor supports hardware "
        "acceleration for\n"
        "    virtual machines but the hypervisor failed to successfully launch with this feature "
        "enabled.\n"
        "    This means that the hardware acceleration feature has been disabled in the "
        "computer's BIOS.\n"
        "    Please enable this feature in your computer's BIOS.\n"
        "    Intel calls it 'VT-x'\n"
        "    AMD calls it 'AMD-V'\n"
        "    More information can be found here: https://en.wikipedia.org/wiki/X86_virtualization\n"
        "    Error Code: ERR_CPU_VM_EXTENSIONS_DISABLED\n");
    EXPECT_FALSE(log_has("    Hypervisor System Log:"));
    expect_vm_removed();
}

TEST_F(E2eStartupTest, UnsupportedAccelerationFinishesWithTheStartError) {
    write_job(JOB_XML, QUICK_GUEST);
    set_faults("vm hwvirt unsupported\n");
    E2E_SESSION s = run_job({}, {}, FAST);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    ASSERT_TRUE(s.runs[0].finish_called) << s.json;
    int status = atoi(s.runs[0].finish_text.c_str());
    // The status is the start's own result code, not one of the wrapper's.
    EXPECT_NE(status, -148);
    EXPECT_LT(status, -1000);
    EXPECT_EQ(s.runs[0].finish_text, std::to_string(status) + "\n");
    EXPECT_EQ(s.runs[0].exit_status, exit_byte(status));
    expect_log_block(
        "   NOTE: VirtualBox has reported an improperly configured virtual machine. It was "
        "configured to require\n"
        "    hardware acceleration for virtual machines, but your processor does not support the "
        "required feature.\n"
        "    Please report this issue to the project so that it can be addresssed.\n");
    expect_vm_removed();
}

TEST_F(E2eStartupTest, UnclassifiedStartErrorFinishesWithItAndDumpsTheLogs) {
    write_job(JOB_XML, QUICK_GUEST);
    set_faults(
        "on startvm do error VBOX_E_IPRT_ERROR 0x80bb0005 Failed to open a session for the "
        "virtual machine\n");
    E2E_SESSION s = run_job({}, {}, FAST);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    const int code = (int)0x80bb0005u;
    EXPECT_EQ(s.runs[0].finish_text, std::to_string(code) + "\n");
    EXPECT_EQ(s.runs[0].exit_status, exit_byte(code));
    EXPECT_TRUE(log_has("    Hypervisor System Log:")) << tessaron_log();
    EXPECT_TRUE(log_has("    VM Execution Log:"));
    expect_vm_removed();
}

TEST_F(E2eStartupTest, RegisterOnlyFinishesWith108AfterCleaningUp) {
    write_job(JOB_XML, QUICK_GUEST);
    E2E_SESSION s = run_job({}, {"--register_only"}, FAST);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].finish_text, "-108\n");
    EXPECT_EQ(s.runs[0].exit_status, exit_byte(-108));
    std::vector<std::vector<std::string>> calls = sim_calls();
    EXPECT_TRUE(has_call(calls, "createvm"));
    EXPECT_FALSE(has_call(calls, "startvm"));
    EXPECT_TRUE(has_call(calls, "unregistervm"));
    EXPECT_TRUE(log_has("    Hypervisor System Log:")) << tessaron_log();
    expect_vm_removed();
}

// A start that fails for a passing reason leaves the VM as it is and asks
// for a later restart.
struct START_FAILURE_CASE {
    const char* name;
    const char* faults;
    const char* reason;
    const char* explanation;
};
void PrintTo(const START_FAILURE_CASE& c, std::ostream* os) {
    *os << c.name;
}

class E2eStartupRecoverableTest : public E2eStartupTest,
                                  public ::testing::WithParamInterface<START_FAILURE_CASE> {};

TEST_P(E2eStartupRecoverableTest, StartFailureExitsTemporarilyLeavingTheVm) {
    const START_FAILURE_CASE& c = GetParam();
    write_job(JOB_XML, QUICK_GUEST);
    set_faults(c.faults);
    E2E_SESSION s = run_job({}, {}, FAST);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].exit_status, 0);
    EXPECT_FALSE(s.runs[0].finish_called);
    EXPECT_EQ(s.runs[0].temporary_exit_text, std::string("86400\n") + c.reason + "\n");
    expect_log_block(c.explanation);
    EXPECT_FALSE(has_call(sim_calls(), "unregistervm"));
    expect_vm_left("poweroff");
    EXPECT_TRUE(e2e_path_exists(slot_dir + "/vm_image.vdi"));
}

const START_FAILURE_CASE RECOVERABLE_CASES[] = {
    {"session_lock",
     "on startvm do error VBOX_E_INVALID_OBJECT_STATE 0x80bb0007 The machine "
     "'velto' is already locked for a session (or being unlocked)\n",
     "VM environment needed to be cleaned up.",
     "   NOTE: VM session lock error encountered.\n"
     "    VELTO will be notified that it needs to clean up the environment.\n"
     "    This might be a temporary problem and so this job will be rescheduled for another "
     "time.\n"},
    {"hwvirt_in_use", "vm hwvirt in-use\n",
     "Forign VM Hypervisor locked hardware acceleration features.",
     "   NOTE: VirtualBox hypervisor reports that another hypervisor has locked the hardware "
     "acceleration\n"
     "    for virtual machines feature in exclusive mode.\n"},
    {"host_out_of_memory", "vm host-oom-at 0\n",
     "VM Hypervisor was unable to allocate enough memory to start VM.",
     "   NOTE: VirtualBox has failed to allocate enough memory to start the configured "
     "virtual machine.\n"
     "    This might be a temporary problem and so this job will be rescheduled for another "
     "time.\n"},
};

INSTANTIATE_TEST_SUITE_P(StartFailures, E2eStartupRecoverableTest,
                         ::testing::ValuesIn(RECOVERABLE_CASES), case_name<START_FAILURE_CASE>);

// The 300-second wait runs sped up: a VM whose state cannot be read never
// counts as online.
TEST_F(E2eStartupTest, VmNeverOnlineIsTemporaryExitAfterTheWait) {
    write_job(JOB_XML, QUICK_GUEST);
    set_faults("on showvminfo do no-vmstate\n");
    E2E_SESSION s = run_job({}, {}, 40, 900);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].exit_status, 0);
    EXPECT_FALSE(s.runs[0].finish_called);
    EXPECT_EQ(s.runs[0].temporary_exit_text,
              "86400\nVM Hypervisor failed to enter an online state in a timely fashion.\n");
    expect_log_block(
        "NOTE: VM failed to enter an online state within the timeout period.\n"
        "  This might be a temporary problem and so this job will be rescheduled for another "
        "time.\n"
        "    Hypervisor System Log:\n");
    EXPECT_TRUE(has_call(sim_calls(), "controlvm", "poweroff"));
    set_faults("");
    expect_vm_left("poweroff");
}

TEST_F(E2eStartupTest, StandaloneRunNamesTheVmAndFloppyAndShowsAWindow) {
    // Without init data there is no host description to show hardware
    // virtualisation, so the guest is one that runs without it.
    std::string job = FLOPPY_JOB_XML;
    job.replace(job.find("Linux26_64"), 10, "Linux26");
    write_job(job, QUICK_GUEST);
    EXPECT_EQ(run_standalone(120), 0) << tessaron_log();

    EXPECT_EQ(e2e_file_text(slot_dir + "/velto_finish_called"), "0\n");
    std::vector<std::vector<std::string>> calls = sim_calls();
    EXPECT_TRUE(has_call(calls, "createvm", "velto_standalone")) << tessaron_log();
    EXPECT_TRUE(has_call(calls, "storageattach", "/vm_floppy.img"));
    bool window = false;
    for (const auto& call : calls) {
        if (subcommand(call) != "startvm") continue;
        window = std::find(call.begin(), call.end(), "headless") == call.end();
    }
    EXPECT_TRUE(window) << "the VM was started headless";
    EXPECT_TRUE(log_has("Detected: Headless Mode Disabled"));
    expect_vm_removed();
}

TEST_F(E2eStartupTest, VmimageOptionAttachesTheNumberedImage) {
    write_job(JOB_XML, "at 3 write come_back 60\\n\n");
    write_job_file("vm_image_3.vdi", "stand-in image 3");
    E2E_SESSION s = run_job({}, {"--vmimage", "3"});

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].temporary_exit_text, "60\n");
    std::vector<std::vector<std::string>> calls = sim_calls();
    EXPECT_TRUE(has_call(calls, "storageattach", slot_dir + "/vm_image_3.vdi")) << tessaron_log();
    EXPECT_FALSE(has_call(calls, "storageattach", slot_dir + "/vm_image.vdi"));
    std::vector<std::string> disks = registered_disks();
    EXPECT_EQ(disks, std::vector<std::string>{slot_dir + "/vm_image_3.vdi"});
}

TEST_F(E2eStartupTest, NcpusOptionRoundsUpOverTheInitData) {
    write_job(JOB_XML, "at 3 write come_back 60\\n\n");
    E2E_SESSION s = run_job({"--ncpus", "1"}, {"--ncpus", "2.5"});

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].temporary_exit_text, "60\n");
    EXPECT_TRUE(log_has("Setting CPU Count for VM. (3)")) << tessaron_log();
    EXPECT_EQ(vm_value(e2e_vm_name("slot_runner_result"), "cpus"), "3");
}

TEST_F(E2eStartupTest, TrickleOptionSendsElapsedTimeTrickles) {
    write_job(JOB_XML, "at 13 write job_done 0\\n\n");
    E2E_SESSION s = run_job({}, {"--trickle", "5"}, 4);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].finish_text, "0\n");
    EXPECT_TRUE(log_has("Feature: Enabling trickle-ups (Interval: 5.000000)")) << tessaron_log();
    ASSERT_GE(s.trickles.size(), 2u) << s.json;
    EXPECT_EQ(s.trickles[0].text, "<variety>cpu_time</variety>\n<cpu_time>5.000000</cpu_time>");
    EXPECT_EQ(s.trickles[1].text, "<variety>cpu_time</variety>\n<cpu_time>10.000000</cpu_time>");
    EXPECT_EQ(log_count("Status Report: Trickle-Up Event."), (int)s.trickles.size());
}

TEST_F(E2eStartupTest, FloppyCarriesTheInitDataFile) {
    write_job(FLOPPY_JOB_XML, "at 4 floppy-to from_floppy.txt\nat 5 write job_done 0\\n\n");
    E2E_SESSION s = run_job({}, {}, 3);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].finish_text, "0\n");
    std::string init_data = e2e_file_text(slot_dir + "/init_data.xml");
    ASSERT_FALSE(init_data.empty());
    EXPECT_EQ(e2e_file_text(slot_dir + "/shared/from_floppy.txt"), init_data);
    EXPECT_TRUE(has_call(sim_calls(), "storageattach", slot_dir + "/vm_floppy_0.img"));
}

TEST_F(E2eStartupTest, FloppyCarriesNameValueLinesInTheMurvFormat) {
    std::string job = FLOPPY_JOB_XML;
    job.insert(job.find("</vbox_job>"), "  <enable_murv_dataformat/>\n");
    write_job(job, "at 4 floppy-to from_floppy.txt\nat 5 write job_done 0\\n\n");
    E2E_SESSION s = run_job({"--slot", "2"}, {}, 3);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].finish_text, "0\n");
    EXPECT_EQ(e2e_file_text(slot_dir + "/shared/from_floppy.txt"),
              "VELTO_USERNAME=\n"
              "VELTO_AUTHENTICATOR=\n"
              "VELTO_USERID=0\n"
              "VELTO_HOSTID=0\n"
              "VELTO_USER_TOTAL_CREDIT=0\n"
              "VELTO_HOST_TOTAL_CREDIT=0\n");
    EXPECT_TRUE(has_call(sim_calls(), "storageattach", slot_dir + "/vm_floppy_2.img"));
}

}  // namespace
