// The start-up endings before a VM is made, of the real tessaron under
// slot-runner and vbox-sim: the hypervisor checks, the job file and a job
// duration already used up.
#include "e2e/startup_e2e_fixture.h"

namespace {

// The query is the first contact with the hypervisor, so its failure must end the run before
// anything else is attempted. A later try may succeed, hence a temporary exit and no finish.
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
    // expect_no_vm_touched accepts an empty call log, so this shows that the hypervisor was really
    // asked. subcommand skips just "-q", which is why "--version" counts as a subcommand.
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
    // Finding the version query proves that this is the log the run wrote to. Without it the two
    // searches below would pass on an empty or misplaced file.
    EXPECT_NE(sandbox_calls.find("--version"), std::string::npos);
    EXPECT_EQ(sandbox_calls.find("createvm"), std::string::npos);
    EXPECT_EQ(sandbox_calls.find("startvm"), std::string::npos);
    expect_no_vm_touched();
}

struct VERSION_CASE {
    const char* name;
    // The full version text with its revision, as the simulator is told to report it and as the
    // log must repeat it.
    const char* version;
    // Picks the expected ending: a temporary exit with no VM made, or a normal run to completion.
    bool refused;
};
void PrintTo(const VERSION_CASE& c, std::ostream* os) {
    *os << c.name;
}

class E2eStartupVersionTest : public E2eStartupTest,
                              public ::testing::WithParamInterface<VERSION_CASE> {};

// Both endings share the detection line, so a refused version must still have been read correctly.
// After that the branches check opposite outcomes.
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
    // Used by both branches, so the line whose absence is checked for an accepted version is
    // exactly the one a refused version must log.
    const char* refusal =
        "Incompatible version of VirtualBox detected. Please upgrade to a later version.";
    if (c.refused) {
        // This text has a third line, "notice", after the number and the reason; the other
        // temporary exits in these tests end after the reason.
        EXPECT_EQ(s.runs[0].temporary_exit_text,
                  "86400\nIncompatible version of VirtualBox detected; please upgrade.\n"
                  "notice\n");
        EXPECT_TRUE(log_has(refusal));
        expect_no_vm_touched();
    } else {
        // An accepted version is shown by the whole job running: QUICK_GUEST writes 0 to job_done
        // at 3 s, and the VM is then cleaned up.
        EXPECT_EQ(s.runs[0].finish_text, "0\n");
        EXPECT_FALSE(log_has(refusal));
        expect_vm_removed();
    }
}

// 4.3.0 and 4.3.10 carry the same revision, r93012, and differ just in the last number, so that
// number must decide between them. Test names cannot contain dots, hence the underscores.
INSTANTIATE_TEST_SUITE_P(Versions, E2eStartupVersionTest,
                         ::testing::Values(VERSION_CASE{"v4_3_0", "4.3.0r93012", true},
                                           VERSION_CASE{"v4_2_6", "4.2.6r82870", true},
                                           VERSION_CASE{"v4_3_10", "4.3.10r93012", false}),
                         case_name<VERSION_CASE>);

struct DRIVER_WARNING_CASE {
    const char* name;
    const char* setting;   // vbox-sim's host setting
    const char* headline;  // the warning's first line as tessaron logs it
};
void PrintTo(const DRIVER_WARNING_CASE& c, std::ostream* os) {
    *os << c.name;
}

class E2eStartupDriverWarningTest : public E2eStartupTest,
                                    public ::testing::WithParamInterface<DRIVER_WARNING_CASE> {};

// Whatever the wording, no VM can start until the volunteer fixes the
// driver: the job waits instead of failing for good.
TEST_P(E2eStartupDriverWarningTest, IsTemporaryExitWithItsReason) {
    const DRIVER_WARNING_CASE& c = GetParam();
    write_job(JOB_XML, QUICK_GUEST);
    set_faults(std::string("version 7.1.4r165100\nhostinfo ") + c.setting + "\n");
    E2E_SESSION s = run_job({}, {}, FAST);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].exit_status, 0);
    EXPECT_FALSE(s.runs[0].finish_called);
    EXPECT_EQ(s.runs[0].temporary_exit_text,
              "86400\nPlease update/recompile VirtualBox kernel drivers.\n");
    expect_log_block(
        "Detected: VirtualBox VboxManage Interface (Version: 7.1.4r165100)\n" +
        std::string(c.headline) +
        "\n"
        "WARNING: Please update/recompile VirtualBox kernel drivers.\n"
        "Could not communicate with VM Hypervisor. Rescheduling execution for a later date.\n");
    expect_no_vm_touched();
}

INSTANTIATE_TEST_SUITE_P(
    Wordings, E2eStartupDriverWarningTest,
    ::testing::Values(
        DRIVER_WARNING_CASE{"KernelModule", "kernel-module-warning",
                            "WARNING: The vboxdrv kernel module is not loaded."},
        DRIVER_WARNING_CASE{"DeviceMissing", "device-missing-warning",
                            "WARNING: The character device /dev/vboxdrv does not exist."},
        DRIVER_WARNING_CASE{"DeviceMissingDebian", "device-missing-warning-debian",
                            "WARNING: The character device /dev/vboxdrv does not exist."},
        DRIVER_WARNING_CASE{"NotCompiled", "not-compiled-warning",
                            "WARNING: The compilation of the vboxdrv.ko kernel module failed"}),
    case_name<DRIVER_WARNING_CASE>);

TEST_F(E2eStartupTest, UserWarningOfANewerHostIsLoggedOnceAndTheJobRuns) {
    // A volunteer who switched accounts with su: USER and LOGNAME name
    // someone else, and VirtualBox 7.1 says so before every output.
    setenv("USER", "someone_else", 1);
    setenv("LOGNAME", "someone_else", 1);
    write_job(JOB_XML, QUICK_GUEST);
    set_faults("version 7.1.4r165100\n");
    E2E_SESSION s = run_job({}, {}, FAST);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].exit_status, 0);
    EXPECT_EQ(s.runs[0].finish_text, "0\n");
    EXPECT_EQ(log_count("WARNING: Environment variable LOGNAME or USER does not correspond to "
                        "effective user id."),
              1)
        << tessaron_log();
    EXPECT_TRUE(log_has("Detected: VirtualBox VboxManage Interface (Version: 7.1.4r165100)"))
        << tessaron_log();
    // The 7.x forms: a bandwidth group, no 4.2-era NIC speed.
    std::vector<std::vector<std::string>> calls = sim_calls();
    EXPECT_TRUE(has_call(calls, "bandwidthctl", "add"));
    EXPECT_FALSE(has_call(calls, "modifyvm", "--nicspeed1"));
    expect_vm_removed();
}

struct JOB_FILE_CASE {
    const char* name;
    const char* job_xml;  // nullptr: no job file
    // Expected in three places: in full in the finish text and in the log line, and as its low
    // byte in the exit status.
    int status;
};
void PrintTo(const JOB_FILE_CASE& c, std::ostream* os) {
    *os << c.name;
}

class E2eStartupJobFileTest : public E2eStartupTest,
                              public ::testing::WithParamInterface<JOB_FILE_CASE> {};

TEST_P(E2eStartupJobFileTest, UnreadableJobFileFinishesWithTheReadersCode) {
    const JOB_FILE_CASE& c = GetParam();
    // The files are written one by one instead of through write_job, so that the job file can be
    // left out altogether. The image is there in each case, which leaves the job file as the only
    // thing wrong.
    if (c.job_xml) write_job_file("vbox_job.xml", c.job_xml);
    write_job_file("vm_image.vdi", "stand-in");
    E2E_SESSION s = run_job();

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    // As low bytes, -108 arrives as 148 and -112 as 144.
    EXPECT_EQ(s.runs[0].exit_status, exit_byte(c.status));
    EXPECT_EQ(s.runs[0].finish_text, std::to_string(c.status) + "\n");
    EXPECT_FALSE(s.runs[0].temporary_exit);
    EXPECT_TRUE(log_has("ERROR: Cannot parse job file: " + std::to_string(c.status)))
        << tessaron_log();
    // The hypervisor check comes before the job file is read, so even a missing job file leaves a
    // version query in the call log.
    EXPECT_TRUE(has_call(sim_calls(), "--version"));
    expect_no_vm_touched();
}

// A missing file has its own code, while the two malformed ones share -112: one lacks its closing
// tag, the other is well formed but has the wrong root element.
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
    EXPECT_EQ(
        reason_lines(),
        std::vector<std::string>{"Ending: the job's duration of 100 seconds was used up before "
                                 "this start."})
        << tessaron_log();
    // The hypervisor checks ran; nothing after them.
    EXPECT_TRUE(has_call(sim_calls(), "list", "hostinfo"));
    expect_no_vm_touched();
}

// The result name becomes the VM's description, which every poll reads
// back: a code in it is data, so the VM is seen online and the job runs to
// its end instead of waiting out the online timeout.
TEST_F(E2eStartupTest, ResultNameHoldingACodeStillRunsAndFinishes) {
    write_job(JOB_XML, QUICK_GUEST);
    const std::string result = "wu_7_0 (0x1f)";
    E2E_SESSION s = run_job({"--result-name", result}, {}, 3, 400);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].exit_status, 0) << tessaron_log();
    EXPECT_EQ(s.runs[0].finish_text, "0\n");
    EXPECT_FALSE(s.runs[0].temporary_exit);
    EXPECT_TRUE(has_call(sim_calls(), "modifyvm", result));
    expect_vm_removed();
}

// A Linux host's service that is not up yet (NS_ERROR_FACTORY_NOT_REGISTERED)
// is waited out as Windows' code for it is, even by a command that is tried
// only once otherwise: the start goes on and the job finishes.
TEST_F(E2eStartupTest, LinuxServiceNotYetUpIsWaitedOut) {
    write_job(JOB_XML, QUICK_GUEST);
    set_faults("on startvm times 2 do service-not-registered\n");
    E2E_SESSION s = run_job({}, {}, 3, 400);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].exit_status, 0) << tessaron_log();
    EXPECT_EQ(s.runs[0].finish_text, "0\n");
    int starts = 0;
    for (const auto& call : sim_calls()) starts += subcommand(call) == "startvm";
    EXPECT_EQ(starts, 3);
    expect_vm_removed();
}

// A start that fails for a reason the wrapper cannot cure finishes the job,
// with the VM cleaned up.

}  // namespace
