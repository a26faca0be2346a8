/*
 * Runs the readers of VirtualBox's log text on literal lines and recorded transcripts. Most tests
 * hold a table of inputs with expected results and go through it in one loop that names or prints
 * the failing case. The growing-log test is different: one text and one time mark carry over from
 * step to step, so the order of its steps matters. The failure-code tests keep the checks as
 * function pointers, so a loop can call them by table entry.
 */
#include "controller/vbox_log_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads a recorded log from the directory in TESSARON_TRANSCRIPTS. Binary mode keeps carriage
// returns as they were recorded. A file that cannot be opened gives an empty string, which is
// reported by name but does not stop the test, so the caller goes on with the empty text and may
// report further failures.
std::string transcript(const char* name) {
    std::ifstream in(std::string(TESSARON_TRANSCRIPTS) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    EXPECT_FALSE(s.str().empty()) << name;
    return s.str();
}

using Lines = std::vector<std::string>;

TEST(TrimLogTail, KeepsWholeFilesAndCutsPartialFirstLines) {
    // 15 bytes with its newline. The sized cases subtract this length, and 1 for the closing
    // newline, to reach an exact total: 15 + 8061 + 1 is 8077.
    std::string partial = "tail of a line\n";
    struct Case {
        const char* name;
        std::string text;
        size_t requested;
        std::string expected;
    };
    const std::string body = "00:00:01.000000 a whole line\n";
    // The limit is inclusive: 8077 bytes lose the first line, 8076 keep it. In the tiny request,
    // 100 - 115 would wrap around in size_t to a huge limit and leave "ab" in place.
    const Case cases[] = {
        // The whole file fitted: its first line is a real one.
        {"short file", "first line\n" + body, 8192, "first line\n" + body},
        // 8192 - 115 bytes: the file may have been longer.
        {"at the boundary", partial + std::string(8077 - partial.size() - 1, 'x') + "\n", 8192,
         std::string(8077 - partial.size() - 1, 'x') + "\n"},
        {"one byte under", partial + std::string(8076 - partial.size() - 1, 'x') + "\n", 8192,
         partial + std::string(8076 - partial.size() - 1, 'x') + "\n"},
        {"full tail", partial + std::string(8192 - partial.size() - 1, 'y') + "\n", 8192,
         std::string(8192 - partial.size() - 1, 'y') + "\n"},
        {"no newline", std::string(8192, 'z'), 8192, std::string(8192, 'z')},
        // A request under 115 bytes always trims.
        {"tiny request", "ab\ncd\n", 100, "cd\n"},
        {"empty", "", 8192, ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        trim_log_tail(text, c.requested);
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

TEST(LogTime, ParsesStampsAndComparesFieldByField) {
    GUEST_LOG_TIME t;
    ASSERT_TRUE(parse_log_time("01:02:03.456789 VMMDev: Guest Log: x", t));
    EXPECT_EQ(t.hours, 1);
    EXPECT_EQ(t.minutes, 2);
    EXPECT_EQ(t.seconds, 3);
    EXPECT_EQ(t.fraction, 456789);

    // Each line breaks the stamp in one place: no dot after the seconds, only two fields before
    // the dot, text in front of the stamp, nothing at all, no digit after the dot, a space where
    // the first colon belongs.
    for (const char* line : {"00:00:07 Guest Log: x", "00:00.123 Guest Log: x",
                             "Guest Log: 00:00:07.1", "", "00:00:07.x", "0 0:00:07.1"}) {
        // The nines reveal a partial write: several of these lines begin with a readable 0 for the
        // hours, which must not reach the caller when a later field fails.
        GUEST_LOG_TIME kept{9, 9, 9, 9};
        EXPECT_FALSE(parse_log_time(line, kept)) << line;
        EXPECT_EQ(kept.hours, 9) << line;
    }
    // A stamp too large for an int does not wrap around to an early time.
    ASSERT_TRUE(parse_log_time("99999999999:00:00.0 Guest Log: x", t));
    EXPECT_GT(t.hours, 1000000);

    struct Case {
        GUEST_LOG_TIME a, b;
        bool later;
    };
    // The first field that differs decides, so {1, 0, 0, 0} is later than {0, 59, 59, 999999}
    // although its other fields are smaller. Equal stamps are not later; otherwise the newest
    // guest line would be relayed again on the next read.
    const Case cases[] = {
        {{0, 0, 7, 200000}, {0, 0, 7, 123456}, true},
        {{0, 0, 7, 123456}, {0, 0, 7, 123456}, false},
        {{0, 0, 7, 123455}, {0, 0, 7, 123456}, false},
        {{1, 0, 0, 0}, {0, 59, 59, 999999}, true},
        {{0, 1, 0, 0}, {0, 0, 59, 999999}, true},
        {{0, 0, 8, 0}, {0, 0, 7, 999999}, true},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, false},
        // The fraction is a number, not a decimal fraction: ".2" is 2.
        {{0, 0, 7, 2}, {0, 0, 7, 123456}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(log_time_later(c.a, c.b), c.later)
            << c.a.hours << ":" << c.a.minutes << ":" << c.a.seconds << "." << c.a.fraction;
    }
}

// The same growing log read again and again, as every poll does.
TEST(GuestLogLines, RelaysEachLineOnceInOrder) {
    struct Step {
        const char* appended;
        Lines relayed;
    };
    // After "later" the mark stands at 7.200000, so another line with that stamp is dropped. The
    // half line must leave it there: moved to 8.000000 too early, it would shut out the completed
    // line. The 9.500000 line passes after a host line at 10.000000 because the mark is then still
    // 8.000000. It moves on to 9.500000, which drops 9.400000 and admits the last line.
    const Step steps[] = {
        {"00:00:07.100000 VMMDev: Guest Log: first\n"
         "00:00:07.110000 PCI: not the guest\n"
         "00:00:07.123456 VMMDev: Guest Log: hello\n",
         {"Guest Log: first", "Guest Log: hello"}},
        {"", {}},
        {"00:00:07.200000 VMMDev: Guest Log: later\n", {"Guest Log: later"}},
        {"00:00:07.200000 VMMDev: Guest Log: same stamp\n", {}},
        {"00:00:08.000000 VMMDev: Guest Log: half", {}},
        {" written\n", {"Guest Log: half written"}},
        {"00:00:09 VMMDev: Guest Log: no fraction\n"
         "VMMDev: Guest Log: no stamp\n",
         {}},
        // Only relayed lines move the mark.
        {"00:00:10.000000 Console: something else\n"
         "00:00:09.500000 VMMDev: Guest Log: after a host line\n",
         {"Guest Log: after a host line"}},
        {"00:00:09.400000 VMMDev: Guest Log: out of order\n", {}},
        {"00:00:10.000000 VMMDev: Guest Log: carriage\r\n", {"Guest Log: carriage\r"}},
    };
    // The text and the mark both outlive the loop: each read gets the whole log so far, and the
    // mark alone keeps earlier lines from coming back.
    std::string log;
    GUEST_LOG_TIME last;
    int n = 0;
    for (const Step& step : steps) {
        log += step.appended;
        EXPECT_EQ(new_guest_log_lines(log, last), step.relayed) << "step " << n;
        n++;
    }
    EXPECT_EQ(last.seconds, 10);
    EXPECT_EQ(last.fraction, 0);
}

TEST(GuestLogLines, ReadsVirtualBoxLog) {
    GUEST_LOG_TIME last;
    EXPECT_EQ(new_guest_log_lines(transcript("vbox_log_guest_lines_7.2.12.txt"), last),
              (Lines{"Guest Log: BIOS: VirtualBox 7.2.12", "Guest Log: CPUID EDX: 0x178bfbbf"}));
    EXPECT_EQ(last.fraction, 186757);

    // A line forwarded from the guest's own log is stamped by the host first.
    GUEST_LOG_TIME from_guest;
    EXPECT_EQ(new_guest_log_lines("00:00:14.521032 VMMDev: Guest Log: 06:10:33.089339 main     "
                                  "vbglR3GuestCtrlDetectPeekGetCancelSupport: Supported (#1)\n",
                                  from_guest),
              (Lines{"Guest Log: 06:10:33.089339 main     "
                     "vbglR3GuestCtrlDetectPeekGetCancelSupport: Supported (#1)"}));
    // Both values come from the stamp at the start of the line. With the guest's 06:10:33.089339
    // as the mark, following lines with an earlier host stamp would be held back.
    EXPECT_EQ(from_guest.seconds, 14);
    EXPECT_EQ(from_guest.fraction, 521032);
}

TEST(VboxLogProcessId, TakesTheFirstCompleteLine) {
    std::string header = transcript("vbox_log_header_7.2.12.txt");
    struct Case {
        const char* name;
        std::string text;
        int result;
        // 123 in the failing rows is the value set before the call, which must survive it.
        int pid;
    };
    // An unfinished line is refused because 47 may be the start of 4711. A blank first line fails
    // the whole read; the 5 on the next line is not used instead. 1 and the calling process's own
    // pid are refused although they are positive decimals. getpid() runs as the table is built, in
    // the same process that calls the reader.
    const Case cases[] = {
        {"VirtualBox 7.2 header", header, 0, 7561},
        {"plain", "Process ID: 4711\n", 0, 4711},
        {"blanks around", "Process ID:   4711  \r\n", 0, 4711},
        {"guest's forwarded header later",
         header + "00:00:20.000000 VMMDev: Guest Log: " +
             transcript("vbox_log_guest_vboxservice_header.txt"),
         0, 7561},
        {"only the guest's", transcript("vbox_log_guest_vboxservice_header.txt"), 0, 831},
        {"blanks only", "00:00:00.019783 Process ID:    \nProcess ID: 5\n", -161, 123},
        {"no line", "00:00:00.019783 Executable: /usr/lib/virtualbox/VBoxHeadless\n", -161, 123},
        {"being written", "00:00:00.019783 Process ID: 47", -161, 123},
        {"not a number", "Process ID: none\n", -161, 123},
        {"negative", "Process ID: -1\n", -161, 123},
        {"zero", "Process ID: 0\n", -161, 123},
        {"too large", "Process ID: 99999999999\n", -161, 123},
        {"trailing text", "Process ID: 123abc\n", -161, 123},
        {"init", "Process ID: 1\n", -161, 123},
        {"the wrapper itself", "Process ID: " + std::to_string(getpid()) + "\n", -161, 123},
        {"empty", "", -161, 123},
    };
    for (const Case& c : cases) {
        int pid = 123;
        EXPECT_EQ(vbox_log_process_id(c.text, pid), c.result) << c.name;
        EXPECT_EQ(pid, c.pid) << c.name;
    }
}

TEST(LogTextChecks, EachCodeMatchesOnlyItsCheck) {
    using CHECK = bool (*)(const std::string&);
    const CHECK checks[] = {
        log_text_shows_vm_extensions_disabled,    log_text_shows_vm_extensions_in_use,
        log_text_shows_vm_extensions_unsupported, log_text_shows_powerup_failure,
        log_text_shows_host_out_of_memory,        log_text_shows_guest_out_of_memory,
    };
    struct Case {
        std::string text;
        int check;  // index into checks; -1: none
    };
    // "Power up failed" alone does not set off check 3: it takes vrc=VINF_SUCCESS, with the result
    // spelled rc= or hrc=. With VERR_NO_MEMORY the line belongs to check 4, and with
    // VERR_GENERAL_FAILURE to none. EXIT_OUT_OF_MEMORY in a guest line must set off 5 but not 4.
    const Case cases[] = {
        {"00:00:00.959 HWACCM: No VT-x or AMD-V CPU extension found. Reason "
         "VERR_VMX_MSR_LOCKED_OR_DISABLED\n",
         0},
        {"00:00:00.666308 Power up failed (vrc=VERR_SVM_DISABLED, rc=NS_ERROR_FAILURE "
         "(0X80004005))\n",
         0},
        {"x VERR_VMX_MSR_VMXON_DISABLED y", 0},
        {"x VERR_VMX_MSR_SMX_VMXON_DISABLED y", 0},
        {"00:00:02.136742 Power up failed (vrc=VERR_VMX_IN_VMX_ROOT_MODE, rc=NS_ERROR_FAILURE "
         "(0X80004005))\n",
         1},
        {"x VERR_SVM_IN_USE y", 1},
        {transcript("vbox_log_power_up_no_vmx_6.1.txt"), 2},
        {"x VERR_SVM_NO_SVM y", 2},
        // Intel VT-x off in the firmware, 5.0 and later.
        {transcript("error_vtx_disabled_5.2.txt"), 0},
        {"00:00:00.237980 Power up failed (vrc=VERR_VMX_MSR_ALL_VMX_DISABLED, "
         "rc=NS_ERROR_FAILURE (0X80004005))\n",
         0},
        {"00:00:00.412345 ERROR [COM]: aRC=NS_ERROR_FAILURE (0x80004005) aComponent={ConsoleWrap} "
         "aText={VT-x is disabled in the BIOS (VERR_VMX_MSR_VMX_DISABLED)}, preserve=false "
         "aResultDetail=-4029\n",
         0},
        {"00:00:00.412345 Power up failed (vrc=VERR_VMX_MSR_LOCKING_FAILED, hrc=NS_ERROR_FAILURE "
         "(0X80004005))\n",
         0},
        {"00:00:01.881802 Power up failed (vrc=VINF_SUCCESS, rc=E_FAIL (0X80004005))\n", 3},
        {"00:00:01.881802 Power up failed (vrc=VINF_SUCCESS, rc=NS_ERROR_FAILURE (0X80004005))\n",
         3},
        {"00:00:01.270443 Power up failed (vrc=VINF_SUCCESS, hrc=NS_ERROR_FAILURE "
         "(0X80004005))\n",
         3},
        {"00:00:01.234567 Power up failed (vrc=VERR_NO_MEMORY, rc=NS_ERROR_FAILURE "
         "(0X80004005))\n",
         4},
        {"x VERR_EM_NO_MEMORY y", 4},
        // 7.x: refused memory at power-up, and a running VM refused pages.
        {"VBoxManage: error: Out of memory condition when allocating memory with low physical "
         "backing. (VERR_NO_LOW_MEMORY)\n",
         4},
        {"00:07:06.681124 PGM: Failed to procure handy pages; rc=VERR_NO_PAGE_MEMORY\n"
         "00:07:06.681200 Changing the VM state from 'RUNNING' to 'GURU_MEDITATION'\n",
         4},
        {"00:41:07.123456 VMMDev: Guest Log: EXIT_OUT_OF_MEMORY\n", 5},
        // Near misses.
        {"Power up failed (vrc=VERR_NEM_VM_CREATE_FAILED, rc=E_FAIL (0X80004005))", -1},
        // A power-up failure with a cause of its own is not the one without.
        {"00:00:00.047400 Power up failed (vrc=VERR_GENERAL_FAILURE, hrc=NS_ERROR_FAILURE "
         "(0X80004005))\n",
         -1},
        {transcript("vbox_log_header_7.2.12.txt") + transcript("vbox_log_guest_lines_7.2.12.txt"),
         -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        // Each text goes through the whole array, so a code that also sets off a second check
        // fails the test. The bound 6 is the array's length and must change with it, and the cases
        // refer to its positions.
        for (int i = 0; i < 6; i++) {
            // With -1 the comparison is false for each i, so the text must set off nothing.
            EXPECT_EQ(checks[i](c.text), i == c.check) << "check " << i << " on: " << c.text;
        }
    }
}

// A guest may print any code in its own log (a self-test of the processor,
// say); only VirtualBox's lines are its failures. The guest's out-of-memory
// report is the one check that reads the guest's lines.
TEST(LogTextChecks, GuestLinesCountOnlyForTheGuestsOwnReport) {
    using CHECK = bool (*)(const std::string&);
    const struct {
        const char* name;
        CHECK check;
        // Holds no stamp, marker or newline, so the loop can put the same code into a guest line
        // and into a host line.
        const char* code_line;  // a line of VirtualBox's with the check's code
    } cases[] = {
        {"disabled", log_text_shows_vm_extensions_disabled,
         "Power up failed (vrc=VERR_VMX_MSR_ALL_VMX_DISABLED, rc=NS_ERROR_FAILURE (0X80004005))"},
        {"in use", log_text_shows_vm_extensions_in_use,
         "Power up failed (vrc=VERR_VMX_IN_VMX_ROOT_MODE, rc=NS_ERROR_FAILURE (0X80004005))"},
        {"unsupported", log_text_shows_vm_extensions_unsupported,
         "Power up failed (vrc=VERR_VMX_NO_VMX, rc=NS_ERROR_FAILURE (0X80004005))"},
        {"power-up failure", log_text_shows_powerup_failure,
         "Power up failed (vrc=VINF_SUCCESS, hrc=NS_ERROR_FAILURE (0X80004005))"},
        {"host memory", log_text_shows_host_out_of_memory,
         "PGM: Failed to procure handy pages; rc=VERR_NO_PAGE_MEMORY"},
    };
    // Contains the word "Guest" but neither "Guest Log:" nor a code, so putting it around a guest
    // line must not change the result.
    const std::string vm_line = "00:00:02.000000 VMMDev: Guest Additions capability report\n";
    for (const auto& c : cases) {
        const std::string guest =
            std::string("00:00:20.000000 VMMDev: Guest Log: selftest: ") + c.code_line + "\n";
        EXPECT_FALSE(c.check(guest)) << c.name;
        EXPECT_FALSE(c.check(vm_line + guest + vm_line)) << c.name;
        // The last line, still being written.
        EXPECT_FALSE(c.check(vm_line + guest.substr(0, guest.size() - 1))) << c.name;
        // VirtualBox's own line next to the guest's still counts.
        EXPECT_TRUE(c.check(guest + "00:00:21.000000 " + c.code_line + "\n")) << c.name;
        // The reverse order: a host line in front of the guest's counts as well, so a check may
        // not judge the text by its last match alone.
        EXPECT_TRUE(c.check(std::string("00:00:01.000000 ") + c.code_line + "\n" + guest))
            << c.name;
    }
    EXPECT_TRUE(log_text_shows_guest_out_of_memory(
        vm_line + "00:41:07.123456 VMMDev: Guest Log: EXIT_OUT_OF_MEMORY\n" + vm_line));
}

}  // namespace
