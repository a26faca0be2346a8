// Failed VM starts of the real tessaron under slot-runner and vbox-sim:
// finishes and temporary exits classified from the failure, and a VM that
// never comes online.
#include "e2e/startup_e2e_fixture.h"

namespace {

// Hardware acceleration switched off in the firmware, each code VirtualBox
// has had for it.
struct DISABLED_CASE {
    // case_name turns this into the test's suffix, so it must be unique in the table and made of
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // Directives for set_faults, one to a line, each line with its own newline. The version comes
    // first, then the way acceleration fails.
    const char* faults;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DISABLED_CASE. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const DISABLED_CASE& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface is mixed in, not TestWithParam, because E2eStartupTest already brings the
// GoogleTest base class and a second one would make it ambiguous.
class E2eStartupDisabledTest : public E2eStartupTest,
                               public ::testing::WithParamInterface<DISABLED_CASE> {};

// Runs once for each row of DISABLED_CASES. Whatever the version or the flavour of the error, the
// job must end in the same way: a finish with -148, the same note and no VM left.
TEST_P(E2eStartupDisabledTest, HardwareAccelerationDisabledFinishesWith148AndTheNote) {
    write_job(JOB_XML, QUICK_GUEST);
    // The faults have to be in place before run_job, which runs the whole session and returns only
    // with its results.
    set_faults(GetParam().faults);
    E2E_SESSION s = run_job({}, {}, FAST);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    // A parent sees only the low byte: -148 & 0xff is 108. The finish text is checked as well
    // because it keeps the full number.
    EXPECT_EQ(s.runs[0].exit_status, exit_byte(-148));
    EXPECT_EQ(s.runs[0].finish_text, "-148\n");
    EXPECT_FALSE(s.runs[0].temporary_exit);
    // The lines are looked for in this order, each after the match before it, so other messages
    // may stand between them. A missing line ends the helper only, and the checks below still run.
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
    // The note says why.
    EXPECT_EQ(reason_lines(), std::vector<std::string>{}) << tessaron_log();
    expect_vm_removed();
}

// The rows pair a VirtualBox version with a variant of the disabled state. A new row needs no
// other change, since ValuesIn takes the whole array.
const DISABLED_CASE DISABLED_CASES[] = {
    {"intel_all_modes_7_0", "version 7.0.14r161095\nvm hwvirt disabled\n"},
    {"intel_vmx_6_1", "version 6.1.50r161033\nvm hwvirt disabled-vmx\n"},
    {"intel_locking_7_2", "version 7.2.6r172322\nvm hwvirt disabled-lock\n"},
    {"intel_vmxon_4_3", "version 4.3.40r117574\nvm hwvirt disabled\n"},
    {"amd_7_0", "version 7.0.14r161095\nvm hwvirt disabled-amd\n"},
};

// Test names end in the row's name, as in
// Codes/E2eStartupDisabledTest.HardwareAccelerationDisabledFinishesWith148AndTheNote/amd_7_0,
// which can be used as a filter.
INSTANTIATE_TEST_SUITE_P(Codes, E2eStartupDisabledTest, ::testing::ValuesIn(DISABLED_CASES),
                         case_name<DISABLED_CASE>);

// Unlike disabled acceleration, which has a status of its own, a processor without the feature
// lets the start's error through. The exact code is not fixed here, only its range and that the
// finish text and exit status agree on it.
TEST_F(E2eStartupTest, UnsupportedAccelerationFinishesWithTheStartError) {
    write_job(JOB_XML, QUICK_GUEST);
    set_faults("vm hwvirt unsupported\n");
    E2E_SESSION s = run_job({}, {}, FAST);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    ASSERT_TRUE(s.runs[0].finish_called) << s.json;
    int status = atoi(s.runs[0].finish_text.c_str());
    // The status is the start's own result code, not one of the wrapper's.
    EXPECT_NE(status, -148);
    // A failed start's 32-bit result has its top bit set, so as an int it is a large negative
    // number, far below small statuses such as -108 or -148.
    EXPECT_LT(status, -1000);
    // atoi stops at the first character that is not a digit, so writing the number back shows that
    // the text held nothing but the number and a newline.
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

// An error that matches none of the known causes is passed on as the finish status. As no note
// explains it, the log must carry both the system and execution logs and one reason line.
TEST_F(E2eStartupTest, UnclassifiedStartErrorFinishesWithItAndDumpsTheLogs) {
    write_job(JOB_XML, QUICK_GUEST);
    set_faults(
        "on startvm do error VBOX_E_IPRT_ERROR 0x80bb0005 Failed to open a session for the "
        "virtual machine\n");
    E2E_SESSION s = run_job({}, {}, FAST);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    // As a signed int 0x80bb0005 is -2135228411, which is the number expected in the finish text
    // and in the reason. Its low byte, and so the exit status, is 5.
    const int code = (int)0x80bb0005u;
    EXPECT_EQ(s.runs[0].finish_text, std::to_string(code) + "\n");
    EXPECT_EQ(s.runs[0].exit_status, exit_byte(code));
    EXPECT_TRUE(log_has("    Hypervisor System Log:")) << tessaron_log();
    EXPECT_TRUE(log_has("    VM Execution Log:"));
    // Nothing else would say why the job ends: the reason comes before the
    // VM's removal.
    const std::string reason =
        "Ending: the VM could not be started (" + std::to_string(code) + ").";
    // Comparing the whole list also fails on a second reason line, not just on a missing one.
    EXPECT_EQ(reason_lines(), std::vector<std::string>{reason}) << tessaron_log();
    EXPECT_LT(log_index(reason), log_index("Powering off VM.")) << tessaron_log();
    // log_index gives the number of messages for a line it does not find, so the comparison above
    // would also hold if the power-off were never logged. This rules that out.
    EXPECT_LT(log_index("Powering off VM."), log_messages().size());
    expect_vm_removed();
}

// A 64-bit guest on a host without hardware acceleration: the start fails
// before the VM is complete, and only the client's upgrade can help.
TEST_F(E2eStartupTest, GuestThatNeedsAccelerationIsTemporaryExitWithTheReason) {
    write_job(JOB_XML, QUICK_GUEST);
    // The processor features given to the host name no hardware virtualisation, while JOB_XML asks
    // for a Linux26_64 guest.
    E2E_SESSION s = run_job({"--p-features", "fpu sse2"}, {}, FAST);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].exit_status, 0);
    EXPECT_FALSE(s.runs[0].finish_called);
    EXPECT_EQ(s.runs[0].temporary_exit_text,
              "86400\nPlease upgrade VELTO to the latest version.\n");
    // The temporary exit's own message does not tell what failed, so here a reason line is
    // expected, with the start's code -178.
    EXPECT_EQ(reason_lines(),
              std::vector<std::string>{"Ending: the VM could not be started (-178)."})
        << tessaron_log();
    // With no text given, has_call matches on the subcommand alone. Neither a start nor a removal
    // may have been tried.
    EXPECT_FALSE(has_call(sim_calls(), "startvm"));
    EXPECT_FALSE(has_call(sim_calls(), "unregistervm"));
}

// The second list of run_job holds tessaron's own options, the first those of slot-runner. The VM
// is made, never started and then removed again, and the job finishes with -108.
TEST_F(E2eStartupTest, RegisterOnlyFinishesWith108AfterCleaningUp) {
    write_job(JOB_XML, QUICK_GUEST);
    E2E_SESSION s = run_job({}, {"--register_only"}, FAST);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].finish_text, "-108\n");
    // -108 & 0xff is 148, so the exit byte looks like the positive form of another status. The
    // finish text tells the two apart.
    EXPECT_EQ(s.runs[0].exit_status, exit_byte(-108));
    std::vector<std::vector<std::string>> calls = sim_calls();
    EXPECT_TRUE(has_call(calls, "createvm"));
    EXPECT_FALSE(has_call(calls, "startvm"));
    EXPECT_TRUE(has_call(calls, "unregistervm"));
    EXPECT_TRUE(log_has("    Hypervisor System Log:")) << tessaron_log();
    // Asked for, so no failure to start.
    EXPECT_EQ(
        reason_lines(),
        std::vector<std::string>{"Ending: the VM was only registered, as --register_only asks."})
        << tessaron_log();
    expect_vm_removed();
}

// A start that fails for a passing reason leaves the VM as it is and asks
// for a later restart.
struct START_FAILURE_CASE {
    const char* name;
    // Either an error injected into startvm or a condition of the simulated host, in the same form
    // as in DISABLED_CASE.
    const char* faults;
    // The second line of the temporary exit text, without its newline, which the test adds.
    const char* reason;
    // The note expected in the log, compared line by line and in order.
    const char* explanation;
};
void PrintTo(const START_FAILURE_CASE& c, std::ostream* os) {
    *os << c.name;
}

class E2eStartupRecoverableTest : public E2eStartupTest,
                                  public ::testing::WithParamInterface<START_FAILURE_CASE> {};

// The counterpart of the finishing cases: no finish is called, nothing is unregistered, and the VM
// stays powered off with its disk image, so that a later run still has both.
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
    // The note already explains the ending, so no reason line may repeat it.
    EXPECT_EQ(reason_lines(), std::vector<std::string>{}) << tessaron_log();
    EXPECT_FALSE(has_call(sim_calls(), "unregistervm"));
    expect_vm_left("poweroff");
    EXPECT_TRUE(e2e_path_exists(slot_dir + "/vm_image.vdi"));
}

// The two out-of-memory rows differ only in the version, since 6.1 and 7.0 word the error
// differently. Both must lead to the same reason and note.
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
    {"host_out_of_memory", "version 6.1.50r161033\nvm host-oom-at 0\n",
     "VM Hypervisor was unable to allocate enough memory to start VM.",
     "   NOTE: VirtualBox has failed to allocate enough memory to start the configured "
     "virtual machine.\n"
     "    This might be a temporary problem and so this job will be rescheduled for another "
     "time.\n"},
    // 7.x: "Out of memory condition when allocating memory with low physical
    // backing. (VERR_NO_LOW_MEMORY)".
    {"host_out_of_low_memory_7_0", "version 7.0.14r161095\nvm host-oom-at 0\n",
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
    // At 40 times real speed the 300-second wait takes about 7.5 seconds.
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
    // The VM did start, so it has to be powered off before the temporary exit, or its process
    // would outlive the job.
    EXPECT_TRUE(has_call(sim_calls(), "controlvm", "poweroff"));
    // The fault hides the VM's state, which expect_vm_left compares, so it is lifted first, and
    // only after the run has ended.
    set_faults("");
    expect_vm_left("poweroff");
}

}  // namespace
