/*
 * Covers the log from single stamps up to whole failure reports. The VmLogFiles tests drive a
 * VM_LOG through open, writing and close in a temporary folder and read the files back. The others
 * call the text builders directly and compare strings, so they touch no log file. The failure test
 * follows one fault set through the choice of table entry, the lookup by code and the finished log
 * lines, and so ties the three functions together.
 */
#include "vm_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir_test.h"

TEST(VmLogStamp, FormatsHoursMinutesSecondsAndMicroseconds) {
    // 59.9999999 tells cutting from rounding, which would show a full minute. -4 checks the clamp
    // to 0, and 100 hours plus a second checks that hours outgrow two digits.
    const struct {
        double secs;
        const char* text;
    } cases[] = {
        {0, "00:00:00.000000"},          {0.0195201, "00:00:00.019520"},
        {59.9999999, "00:00:59.999999"}, {3723.5, "01:02:03.500000"},
        {-4, "00:00:00.000000"},         {100 * 3600 + 1, "100:00:01.000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(vm_log_stamp(c.secs), c.text) << c.secs;
}

// Adds nothing of its own: dir, path, write_file and read_file come from TempDirTest.
class VmLogFiles : public TempDirTest {};

TEST_F(VmLogFiles, EachOpenRotatesTheOldLogsAndDropsTheOldest) {
    // Made here so that old logs can be planted before open runs. It also means open meets a
    // folder that already exists and must carry on.
    ASSERT_EQ(mkdir(path("Logs").c_str(), 0755), 0);
    // The higher the run number, the newer the log, so run0 in .3 is the one that has to
    // disappear.
    write_file("Logs/VBox.log", "run3");
    write_file("Logs/VBox.log.1", "run2");
    write_file("Logs/VBox.log.2", "run1");
    write_file("Logs/VBox.log.3", "run0");
    VM_LOG log;
    ASSERT_EQ(log.open(dir, monotonic_seconds()), 0);
    log.line("fresh");
    log.close();
    EXPECT_EQ(read_file("Logs/VBox.log.1"), "run3");
    EXPECT_EQ(read_file("Logs/VBox.log.2"), "run2");
    EXPECT_EQ(read_file("Logs/VBox.log.3"), "run1");
    std::string now = read_file("Logs/VBox.log");
    // The time itself varies from run to run, so only the length and the text after the stamp are
    // compared. The stamp takes 15 characters, which is where substr starts.
    EXPECT_EQ(now.size(), std::string("00:00:00.000000 fresh\n").size());
    EXPECT_EQ(now.substr(15), " fresh\n");
}

TEST_F(VmLogFiles, OldVersionsLeaveTheReleaseLogLineUnstamped) {
    // The version stays at 5.2.44 in both rounds: header() goes by the flag alone, and
    // host_vm_log_header is what derives that flag from the version.
    for (bool stamped : {false, true}) {
        VM_LOG_HEADER h;
        h.version = "5.2.44r139111";
        h.stamp_first_line = stamped;
        h.pid = 77;
        VM_LOG log;
        ASSERT_EQ(log.open(dir, monotonic_seconds()), 0);
        log.header(h, false);
        log.close();
        std::string text = read_file("Logs/VBox.log");
        std::string first = text.substr(0, text.find('\n'));
        // Compares two booleans. Unstamped, the text is found at 0; stamped, it is found at 16,
        // after the 15 characters of time and a space.
        EXPECT_EQ(first.find("VirtualBox VM 5.2.44 r139111 linux.amd64") == 0, !stamped) << first;
        // The space before the text shows that a stamp precedes it, so later lines are stamped in
        // both rounds.
        EXPECT_NE(text.find(" Process ID: 77\n"), std::string::npos);
    }
}

TEST(VmLogHeader, HasTheLinesOfARealHeaderInOrder) {
    VM_LOG_HEADER h;
    h.version = "7.0.14r161095";
    h.executable = "/opt/sim/VBoxHeadless";
    h.pid = 4242;
    h.extpack =
        "Oracle VM VirtualBox Extension Pack (Version: 7.0.14 r161095; VRDE Module: VBoxVRDP)";
    h.opened_utc = "2026-07-07T18:51:03.220410000Z";
    std::vector<std::string> lines = vm_log_header_lines(h, false);
    // Beginnings only, which leaves out the build date, the OS strings and the RAM figures.
    const char* expected_starts[] = {
        "VirtualBox VM 7.0.14 r161095 linux.amd64 (",
        "Log opened 2026-07-07T18:51:03.220410000Z",
        "Build Type: release",
        "OS Product: Linux",
        "OS Release: ",
        "OS Version: ",
        "DMI Product Name: ",
        "DMI Product Version: ",
        "Host RAM: ",
        "Executable: /opt/sim/VBoxHeadless",
        "Process ID: 4242",
        "Package type: LINUX_64BITS_GENERIC",
        "Installed Extension Packs:",
        "  Oracle VM VirtualBox Extension Pack (Version: 7.0.14 r161095; VRDE Module: VBoxVRDP)",
        "Console: Machine state changed to 'Starting'",
    };
    // Must stop the test on a mismatch, because the loop below uses the index of lines on
    // expected_starts and would run past its end.
    ASSERT_EQ(lines.size(), sizeof(expected_starts) / sizeof(expected_starts[0]));
    for (size_t i = 0; i < lines.size(); i++)
        EXPECT_EQ(lines[i].rfind(expected_starts[i], 0), 0u) << lines[i];

    // The same header is used again with restoring set, so the last line changes along with the
    // two optional ones.
    h.pid = 0;  // the no-pid-line fault
    h.extpack = "";
    lines = vm_log_header_lines(h, true);
    for (const std::string& l : lines) EXPECT_EQ(l.find("Process ID"), std::string::npos);
    EXPECT_EQ(lines[lines.size() - 2], "  None installed!");
    EXPECT_EQ(lines.back(), "Console: Machine state changed to 'Restoring'");
}

TEST(VmLogHeader, ExtensionPackNameFollowsTheVersion) {
    // The rows fall on each side of the two limits, 7.1 for the name and 7.2.6 for the module. The
    // last row keeps the "VRDE Module: " label with nothing after it.
    const struct {
        const char* version;
        const char* line;
    } cases[] = {
        {"7.0.14r161095",
         "Oracle VM VirtualBox Extension Pack (Version: 7.0.14 r161095; VRDE Module: VBoxVRDP)"},
        {"7.1.4r165100",
         "Oracle VirtualBox Extension Pack (Version: 7.1.4 r165100; VRDE Module: VBoxVRDP)"},
        {"7.2.6r172322",
         "Oracle VirtualBox Extension Pack (Version: 7.2.6 r172322; VRDE Module: )"},
    };
    for (const auto& c : cases) {
        SIM_FAULTS f;
        f.version = c.version;
        EXPECT_EQ(host_vm_log_header(f, "x", 1).extpack, c.line);
    }
    SIM_FAULTS none;
    none.no_extpack = true;
    none.no_pid_line = true;
    // A real pid is passed in to show that the fault overrides it.
    VM_LOG_HEADER h = host_vm_log_header(none, "x", 99);
    EXPECT_EQ(h.extpack, "");
    EXPECT_EQ(h.pid, 0);
}

TEST(PowerUpFailure, EachFaultWritesItsVersionsCodeAndThePowerUpFailedLine) {
    // Rows on both sides of 5.0 check the change of VT-x codes, with 5.0.0 as the first version of
    // the new ones; rows on both sides of 7.0 check the memory code and the rc name. An oom_at of
    // -1 keeps the memory fault out, and 0 with an empty hwvirt leaves it as the sole cause.
    const struct {
        const char* version;
        const char* hwvirt;
        double oom_at;
        const char* vrc;
        const char* message;
        const char* rc;  // "rc" before 7.0, "hrc" from
    } cases[] = {
        {"4.3.40r117574", "disabled", -1, "VERR_VMX_MSR_VMXON_DISABLED",
         "VT-x is disabled in the BIOS. (VERR_VMX_MSR_VMXON_DISABLED)", "rc"},
        {"4.3.40r117574", "disabled-vmx", -1, "VERR_VMX_MSR_VMXON_DISABLED",
         "VT-x is disabled in the BIOS. (VERR_VMX_MSR_VMXON_DISABLED)", "rc"},
        {"4.3.40r117574", "disabled-lock", -1, "VERR_VMX_MSR_LOCKED_OR_DISABLED",
         "VT-x features locked or unavailable in MSR. (VERR_VMX_MSR_LOCKED_OR_DISABLED)", "rc"},
        {"5.0.0r101573", "disabled", -1, "VERR_VMX_MSR_ALL_VMX_DISABLED",
         "VT-x is disabled in the BIOS for all CPU modes (VERR_VMX_MSR_ALL_VMX_DISABLED)", "rc"},
        {"6.1.50r161033", "disabled-vmx", -1, "VERR_VMX_MSR_VMX_DISABLED",
         "VT-x is disabled in the BIOS (VERR_VMX_MSR_VMX_DISABLED)", "rc"},
        {"6.1.50r161033", "disabled-lock", -1, "VERR_VMX_MSR_LOCKING_FAILED",
         "Failed to enable and lock VT-x features (VERR_VMX_MSR_LOCKING_FAILED)", "rc"},
        {"7.0.14r161095", "disabled", -1, "VERR_VMX_MSR_ALL_VMX_DISABLED",
         "VT-x is disabled in the BIOS for all CPU modes (VERR_VMX_MSR_ALL_VMX_DISABLED)", "hrc"},
        {"7.0.14r161095", "disabled-amd", -1, "VERR_SVM_DISABLED",
         "AMD-V is disabled in the BIOS (or by the host OS) (VERR_SVM_DISABLED)", "hrc"},
        {"4.3.40r117574", "disabled-amd", -1, "VERR_SVM_DISABLED",
         "AMD-V is disabled in the BIOS (or by the host OS) (VERR_SVM_DISABLED)", "rc"},
        {"7.0.14r161095", "unsupported", -1, "VERR_VMX_NO_VMX",
         "VT-x is not available (VERR_VMX_NO_VMX)", "hrc"},
        {"6.1.50r161033", "in-use", -1, "VERR_VMX_IN_VMX_ROOT_MODE",
         "VT-x is being used by another hypervisor (VERR_VMX_IN_VMX_ROOT_MODE).", "rc"},
        {"6.1.50r161033", "", 0, "VERR_NO_MEMORY",
         "Failed to allocate memory for the guest (VERR_NO_MEMORY)", "rc"},
        {"7.2.6r172322", "", 0, "VERR_NO_LOW_MEMORY",
         "Out of memory condition when allocating memory with low physical backing. "
         "(VERR_NO_LOW_MEMORY)",
         "hrc"},
    };
    for (const auto& c : cases) {
        SIM_FAULTS f;
        f.version = c.version;
        f.hwvirt = c.hwvirt;
        f.host_oom_at = c.oom_at;
        const std::string label = std::string(c.version) + " " + c.hwvirt;
        const POWER_UP_FAILURE* p = power_up_failure(f);
        ASSERT_NE(p, nullptr) << label;
        EXPECT_STREQ(p->vrc, c.vrc) << label;
        EXPECT_STREQ(p->messages[0], c.message) << label;
        // Compares addresses: both lookups must end at the same table entry. A vrc entered twice
        // would break this, since the search returns the first match.
        EXPECT_EQ(power_up_failure_by_vrc(c.vrc), p);
        std::vector<std::string> lines = power_up_failure_lines(*p, f);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].rfind("ERROR [COM]: aRC=NS_ERROR_FAILURE (0x80004005) ", 0), 0u);
        // The closing brace is left out of the expected text because the "in-use" failure goes on
        // with a second message.
        EXPECT_NE(lines[0].find(std::string("aText={") + c.message), std::string::npos);
        EXPECT_EQ(lines[1], "Console: Machine state changed to 'PoweredOff'");
        EXPECT_EQ(lines[2], std::string("Power up failed (vrc=") + c.vrc + ", " + c.rc +
                                "=NS_ERROR_FAILURE (0X80004005))")
            << label;
    }
    SIM_FAULTS healthy;
    // Any value above 0 must let the power-up pass.
    healthy.host_oom_at = 30;  // while running, not at power-up
    EXPECT_EQ(power_up_failure(healthy), nullptr);
    EXPECT_EQ(power_up_failure_by_vrc("VERR_SOMETHING_ELSE"), nullptr);
}
