// The controller's log readers on hand-made logs in a slot directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "controller/vbox_vm.h"
#include "support/log_capture.h"
#include "support/temp_dir_test.h"

namespace {

// The VM process's wait status is the run-control code's business; here it
// is whatever the test says.
class EXIT_CODE_VM : public vboxmanage::VBOX_VM {
  public:
    // Handed out by the override below. At 0 report_hypervisor_logs leaves out the exit code line,
    // so a test that doesn't set it sees the logs alone.
    uint32_t exit_code = 0;
    // Reached through the virtual call inside report_hypervisor_logs, so the number a test sets
    // goes through the real formatting code without a VM process behind it.
    int vm_exit_code(uint32_t& code) override {
        code = exit_code;
        return 0;
    }
};

class VboxBaseLogsTest : public SlotDirTest {
  protected:
    void SetUp() override {
        SlotDirTest::SetUp();
        ASSERT_EQ(mkdir(path("velto_test").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(path("velto_test/Logs").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(path("vbox_home").c_str(), 0700), 0);
        vm.vm_base_name = "velto_test";
        vm.virtualbox_home = path("vbox_home");
        // The guest's lines are relayed once the VM process is known.
        vm.vm_pid = 4000;
    }

    // Opens in append mode so the bytes already there stay in place, as when VirtualBox goes on
    // writing its log. A failed open ends this helper but not the test that called it.
    void append(const std::string& name, const std::string& text) const {
        FILE* f = fopen(path(name).c_str(), "ab");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }

    std::string report(bool include_logs) {
        testing::internal::CaptureStderr();
        vm.report_hypervisor_logs(include_logs);
        return testing::internal::GetCapturedStderr();
    }

    // GoogleTest builds a new fixture for every test, so vm_log_tail starts empty and
    // last_guest_log_time at zero in each of them.
    EXIT_CODE_VM vm;
};

// count lines of exactly 100 bytes, numbered.
std::string hundred_byte_lines(int count) {
    std::string s;
    for (int i = 0; i < count; i++) {
        char head[64];
        snprintf(head, sizeof(head), "00:00:%02d.%06d line %05d ", i / 60 % 60, i, i);
        std::string line = head;
        // 27 bytes of head, 72 dots and the newline make 100, which lets a test work out where a
        // tail must be cut.
        line += std::string(99 - line.size(), '.') + "\n";
        s += line;
    }
    return s;
}

TEST_F(VboxBaseLogsTest, ReadVmLogCopiesIntoTheSlotAndTrimsTails) {
    const std::string small = "00:00:00.019520 VirtualBox VM 7.2.12 release log\n" +
                              std::string(35, 'x') + "\n00:00:00.1 end\n";
    ASSERT_EQ(small.size(), 100u);
    const std::string big = hundred_byte_lines(200);
    ASSERT_EQ(big.size(), 20000u);
    struct Case {
        const char* name;
        std::string log;
        bool tail;
        std::string expected;
    };
    const Case cases[] = {
        {"small log whole, first line included", small, true, small},
        // 8192 bytes are 81 whole lines and 92 bytes of the one before.
        {"big log: whole lines of the tail", big, true, big.substr(20000 - 8100)},
        {"big log read whole", big, false, big},
    };
    for (const Case& c : cases) {
        write_file("velto_test/Logs/VBox.log", c.log);
        // Text left from before must be replaced by the read, not added to.
        std::string text = "stale";
        EXPECT_EQ(vm.read_vm_log(text, c.tail, 8192), 0) << c.name;
        EXPECT_EQ(text, c.expected) << c.name;
        // The copy in the slot is the complete log even when the caller asked for a tail: the cut
        // is made while reading the copy.
        EXPECT_EQ(read_file("VBox.log"), c.log) << c.name;
    }
}

// The VM process's id comes from the log's header; a log grown far past any
// real one (sparse here) is not read whole for it.
TEST_F(VboxBaseLogsTest, WholeReadOfAHugeLogTakesOnlyItsHead) {
    append("velto_test/Logs/VBox.log",
           "00:00:00.019520 VirtualBox VM 7.0.14 release log\n"
           "00:00:00.019523 Process ID: 4242\n");
    ASSERT_EQ(truncate(path("velto_test/Logs/VBox.log").c_str(), 64L * 1024 * 1024), 0);
    std::string text;
    ASSERT_EQ(vm.read_vm_log(text, false, 0), 0);
    EXPECT_EQ(text.size(), 1024u * 1024);
    EXPECT_EQ(text.substr(0, 16), "00:00:00.019520 ");
    vm.vm_pid = 0;
    EXPECT_EQ(vm.vm_process_id(), 0);
    EXPECT_EQ(vm.vm_pid, 4242);
}

TEST_F(VboxBaseLogsTest, MissingLogsLeaveTheOldCopyOrTheText) {
    std::string text = "untouched";
    // With neither a log nor a copy the open fails, but read_copied_log drops that code: the
    // caller gets 0 and its text as it was.
    EXPECT_EQ(vm.read_vm_log(text, true, 8192), 0);
    EXPECT_EQ(vm.read_service_log(text, true, 8192), 0);
    EXPECT_EQ(text, "untouched");

    // A copy from an earlier run is read when VirtualBox's own log is gone.
    write_file("VBox.log", "old copy\n");
    // The size of 0 has no effect here, since a whole read doesn't look at max_bytes.
    EXPECT_EQ(vm.read_vm_log(text, false, 0), 0);
    EXPECT_EQ(text, "old copy\n");

    // The trace log is written in the slot itself and read in place, so its absence is reported,
    // unlike that of the two copied logs.
    EXPECT_EQ(vm.read_trace_log(text, true, 8192), -161);
    EXPECT_EQ(text, "old copy\n");
    write_file("vbox_trace.txt", "trace record\n");
    EXPECT_EQ(vm.read_trace_log(text, true, 8192), 0);
    EXPECT_EQ(text, "trace record\n");
}

// A FIFO or a directory where VirtualBox's log should be must neither block
// the poll nor spoil the last good copy.
TEST_F(VboxBaseLogsTest, OnlyARegularLogIsCopiedOrRead) {
    write_file("VBox.log", "good copy\n");
    ASSERT_EQ(mkfifo(path("velto_test/Logs/VBox.log").c_str(), 0600), 0);
    std::string text;
    EXPECT_EQ(vm.read_vm_log(text, true, 8192), 0);  // returns: nobody writes the FIFO
    EXPECT_EQ(text, "good copy\n");
    ASSERT_EQ(unlink(path("velto_test/Logs/VBox.log").c_str()), 0);
    ASSERT_EQ(mkdir(path("velto_test/Logs/VBox.log").c_str(), 0700), 0);
    // Emptied so that the match below must come from this read and not from the FIFO case.
    text.clear();
    EXPECT_EQ(vm.read_vm_log(text, false, 0), 0);
    EXPECT_EQ(text, "good copy\n");
    EXPECT_EQ(read_file("VBox.log"), "good copy\n");
}

// A slot copy that cannot be written (a full disk: /dev/full takes the
// create, fails every write) must not hide what VirtualBox logged.
TEST_F(VboxBaseLogsTest, ACopyThatCannotBeWrittenGivesWayToTheLogItself) {
    const std::string log =
        "00:00:00.019520 VirtualBox VM 7.2.12 release log\n"
        "00:00:00.019600 Process ID: 4242\n"
        "00:00:03.000000 VMMDev: Guest Log: hello\n"
        "00:00:04.000000 AMD-V is disabled in the BIOS (or by the host OS) (VERR_SVM_DISABLED)\n";
    write_file("velto_test/Logs/VBox.log", log);
    write_file("vbox_home/VBoxSVC.log", "00:00:00.000000 main     Log opened\n");
    ASSERT_EQ(symlink("/dev/full", path("VBox.log").c_str()), 0);
    ASSERT_EQ(symlink("/dev/full", path("VBoxSVC.log").c_str()), 0);

    std::string text;
    EXPECT_EQ(vm.read_vm_log(text, false, 0), 0);
    EXPECT_EQ(text, log);
    // The 0 is the result code; the process id found in the log's text goes into vm_pid.
    EXPECT_EQ(vm.vm_process_id(), 0);
    EXPECT_EQ(vm.vm_pid, 4242);
    EXPECT_EQ(vm.read_service_log(text, true, 8192), 0);
    EXPECT_EQ(text, "00:00:00.000000 main     Log opened\n");
    // One call does both jobs: it relays the guest's line and fills vm_log_tail, which the checks
    // below use.
    EXPECT_EQ(log_texts([&] { vm.refresh_vm_log(true); }),
              std::vector<std::string>{"Guest Log: hello"});
    // The log is far shorter than 8192 bytes, so the tail is all of it, first line included.
    EXPECT_EQ(vm.vm_log_tail, log);
    EXPECT_TRUE(vm.log_shows_vm_extensions_disabled());
}

// A run of zero bytes (a log cut by a crash) hides nothing that follows it.
TEST_F(VboxBaseLogsTest, ZeroBytesInTheLogHideNothing) {
    std::string log = std::string("00:00:01.000000 VMMDev: Guest Log: one\n") +
                      std::string(16, '\0') + "\n00:00:02.000000 VMMDev: Guest Log: two\n" +
                      "00:00:03.000000 VERR_SVM_DISABLED\n";
    write_file("velto_test/Logs/VBox.log", log);
    std::string text;
    EXPECT_EQ(vm.read_vm_log(text, true, 8192), 0);
    EXPECT_EQ(text, log);
    EXPECT_EQ(log_texts([&] { vm.report_guest_log(); }),
              (std::vector<std::string>{"Guest Log: one", "Guest Log: two"}));
    // report_guest_log relays lines but doesn't touch vm_log_tail, so the text the check searches
    // is set by hand.
    vm.vm_log_tail = text;
    EXPECT_TRUE(vm.log_shows_vm_extensions_disabled());
}

// The poll's single read gives what a tail read of 8192 bytes and the guest
// relay's read of 16384 gave, at every size where the tails' cuts differ:
// whole, trimmed though shorter than asked, cut inside the larger read, and
// beyond both.
TEST_F(VboxBaseLogsTest, OneReadServesTheFailureTailAndTheGuestRelay) {
    // A line is 97 bytes and the unfinished end 45. So 82 lines give 7999 bytes, just under the
    // smaller tail; 164 give 15953, just under the larger; 200 give 19445, beyond both.
    for (int lines : {1, 75, 81, 82, 120, 162, 163, 164, 200, 1000}) {
        std::string log;
        for (int i = 0; i < lines; i++) {
            char line[128];
            snprintf(line, sizeof(line), "00:%02d:%02d.%06d VMMDev: Guest Log: line %05d %s\n",
                     i / 60 % 60, i % 60, i, i, std::string(50, 'g').c_str());
            log += line;
        }
        // No newline at the end, as when the log is read while VirtualBox is in the middle of a
        // line.
        log += "00:59:59.000000 VMMDev: Guest Log: unfinished";
        write_file("velto_test/Logs/VBox.log", log);

        std::string expected_tail;
        ASSERT_EQ(vm.read_vm_log(expected_tail, true, 8192), 0);
        // Relaying moves this stamp forward. Without the reset before each run, the later ones
        // would find no new lines and the comparison would fail.
        vm.last_guest_log_time = GUEST_LOG_TIME();
        std::vector<std::string> expected_lines = log_texts([&] { vm.report_guest_log(); });

        // A marker that shows whether refresh_vm_log(false) leaves the tail alone while it still
        // relays the guest's lines.
        vm.vm_log_tail = "left from before";
        vm.last_guest_log_time = GUEST_LOG_TIME();
        std::vector<std::string> lines_relayed = log_texts([&] { vm.refresh_vm_log(false); });
        EXPECT_EQ(vm.vm_log_tail, "left from before") << lines;
        EXPECT_EQ(lines_relayed, expected_lines) << lines;

        vm.last_guest_log_time = GUEST_LOG_TIME();
        lines_relayed = log_texts([&] { vm.refresh_vm_log(true); });
        EXPECT_EQ(vm.vm_log_tail, expected_tail) << lines;
        EXPECT_EQ(lines_relayed, expected_lines) << lines;
        EXPECT_EQ(read_file("VBox.log"), log) << lines;
    }
}

// A log left untouched past a file-time tick is not read again by the next
// polls; what they would have taken from it must still come.
TEST_F(VboxBaseLogsTest, AnUntouchedLogStillGivesWhatAPollTakes) {
    const char* log = "velto_test/Logs/VBox.log";
    const std::string text =
        "00:00:01.000000 VMMDev: Guest Log: booted\n00:00:02.000000 VERR_SVM_DISABLED\n";
    write_file(log, text);
    vm.vm_pid = 0;
    EXPECT_EQ(log_texts([&] { vm.refresh_vm_log(false); }), std::vector<std::string>{});
    usleep(150 * 1000);
    EXPECT_EQ(log_texts([&] { vm.refresh_vm_log(false); }), std::vector<std::string>{});

    // The VM process becomes known: its lines are relayed from the same log.
    vm.vm_pid = 4001;
    EXPECT_EQ(log_texts([&] { vm.refresh_vm_log(false); }),
              std::vector<std::string>{"Guest Log: booted"});
    usleep(150 * 1000);
    EXPECT_EQ(log_texts([&] { vm.refresh_vm_log(false); }), std::vector<std::string>{});
    EXPECT_EQ(vm.vm_log_tail, "");

    // The VM comes online: the tail is asked for of a log read without it.
    EXPECT_EQ(log_texts([&] { vm.refresh_vm_log(true); }), std::vector<std::string>{});
    EXPECT_EQ(vm.vm_log_tail, text);
    EXPECT_TRUE(vm.log_shows_vm_extensions_disabled());

    append(log, "00:00:03.000000 VMMDev: Guest Log: working\n");
    EXPECT_EQ(log_texts([&] { vm.refresh_vm_log(true); }),
              std::vector<std::string>{"Guest Log: working"});
    EXPECT_EQ(read_file("VBox.log"), read_file(log));

    // Another reader brings the copy up to date between two polls, and
    // reads it again once its marks have settled: the next poll finds the
    // copy untouched, yet holding what it has not read.
    usleep(150 * 1000);
    append(log, "00:00:04.000000 VMMDev: Guest Log: late\n");
    std::string read_text;
    ASSERT_EQ(vm.read_vm_log(read_text, true, 8192), 0);
    usleep(150 * 1000);
    ASSERT_EQ(vm.read_vm_log(read_text, true, 8192), 0);
    EXPECT_EQ(log_texts([&] { vm.refresh_vm_log(true); }),
              std::vector<std::string>{"Guest Log: late"});
    EXPECT_EQ(vm.vm_log_tail, read_file(log));
}

TEST_F(VboxBaseLogsTest, RefreshWithoutALogKeepsTheTail) {
    vm.vm_log_tail = "00:00:01.000000 VERR_SVM_DISABLED\n";
    // Neither a log nor a slot copy exists, so refresh_vm_log returns before it assigns the tail,
    // and the failure seen earlier stays available to the checks.
    EXPECT_EQ(log_texts([&] { vm.refresh_vm_log(true); }), std::vector<std::string>{});
    EXPECT_EQ(vm.vm_log_tail, "00:00:01.000000 VERR_SVM_DISABLED\n");
}

TEST_F(VboxBaseLogsTest, ReadServiceLogFollowsTheGrowingLog) {
    write_file("vbox_home/VBoxSVC.log", "00:00:00.000000 main     Log opened\n");
    std::string text;
    EXPECT_EQ(vm.read_service_log(text, true, 8192), 0);
    EXPECT_EQ(text, "00:00:00.000000 main     Log opened\n");
    // The next read must copy the log again; a copy kept from the first read would lack this line.
    append("vbox_home/VBoxSVC.log", "00:00:01.000000 main     more\n");
    EXPECT_EQ(vm.read_service_log(text, false, 0), 0);
    EXPECT_EQ(text, "00:00:00.000000 main     Log opened\n00:00:01.000000 main     more\n");
    EXPECT_EQ(read_file("VBoxSVC.log"), read_file("vbox_home/VBoxSVC.log"));
}

TEST_F(VboxBaseLogsTest, ReportGuestLogRelaysNewCompleteLines) {
    const char* log = "velto_test/Logs/VBox.log";
    write_file(log,
               "00:00:07.100000 Console: Machine state changed to 'Running'\n"
               "00:00:07.123456 VMMDev: Guest Log: hello\n"
               "00:00:07.150000 VMMDev: Guest Log: part");
    // The line ending in "part" has no newline yet and is held back. The state change is not a
    // guest line and is not relayed.
    EXPECT_EQ(log_texts([&] { vm.report_guest_log(); }),
              (std::vector<std::string>{"Guest Log: hello"}));
    // The stamp 00:00:07.123456 is now the newest one reported, and a line must be newer than that
    // to be relayed again.
    EXPECT_EQ(log_texts([&] { vm.report_guest_log(); }), std::vector<std::string>{});
    // Completes the line stamped 07.150000. It is still newer than the last reported stamp, so it
    // now comes out whole; had the half line moved the stamp, it would be lost.
    append(log, "ly written\n00:00:07.200000 VMMDev: Guest Log: later\n");
    EXPECT_EQ(log_texts([&] { vm.report_guest_log(); }),
              (std::vector<std::string>{"Guest Log: partly written", "Guest Log: later"}));
    // The fraction is kept as the number its six digits spell: .200000 gives 200000.
    EXPECT_EQ(vm.last_guest_log_time.fraction, 200000);
}

// Each VM process stamps its log from its own start. The log an earlier
// process left (read before this wrapper's VM is known) is not relayed
// again, and a new process's lines are not held back by an old stamp.
TEST_F(VboxBaseLogsTest, EachVmProcessesGuestLinesAreRelayedAfresh) {
    const char* log = "velto_test/Logs/VBox.log";
    write_file(log, "05:00:00.000000 VMMDev: Guest Log: earlier run\n");
    vm.vm_pid = 0;
    EXPECT_EQ(log_texts([&] { vm.refresh_vm_log(false); }), std::vector<std::string>{});

    vm.vm_pid = 4001;
    write_file(log, "00:00:01.000000 VMMDev: Guest Log: booted\n");
    EXPECT_EQ(log_texts([&] { vm.refresh_vm_log(false); }),
              std::vector<std::string>{"Guest Log: booted"});

    vm.vm_pid = 4002;
    write_file(log, "00:00:00.500000 VMMDev: Guest Log: booted again\n");
    EXPECT_EQ(log_texts([&] { vm.report_guest_log(); }),
              std::vector<std::string>{"Guest Log: booted again"});
    EXPECT_EQ(log_texts([&] { vm.report_guest_log(); }), std::vector<std::string>{});
}

TEST_F(VboxBaseLogsTest, ReportHypervisorLogsLayout) {
    const std::string no_logs =
        "\n    Hypervisor System Log:\n\n\n    VM Execution Log:\n\n\n    VM Trace Log:\n\n";
    // Missing logs still print their headings, with empty text beneath.
    EXPECT_EQ(report(true), no_logs);
    EXPECT_EQ(report(false), "");

    vm.exit_code = 256;
    EXPECT_EQ(report(false), "\n    VM Exit Code: 256 (0x100)\n\n");
    EXPECT_EQ(report(true), no_logs + "\n    VM Exit Code: 256 (0x100)\n\n");

    write_file("vbox_home/VBoxSVC.log", "svc line\n");
    write_file("velto_test/Logs/VBox.log", "vm line\n");
    write_file("vbox_trace.txt", "trace line\n");
    vm.exit_code = 0;
    // The blank line after each of the first two logs comes from the log's own newline followed by
    // the one in the format; nothing follows the trace log.
    EXPECT_EQ(report(true),
              "\n    Hypervisor System Log:\n\nsvc line\n\n    VM Execution Log:\n\nvm line\n"
              "\n    VM Trace Log:\n\ntrace line\n");
    // Above the range of a signed int, so the decimal form is negative: 3221225477 - 4294967296 =
    // -1073741819. The hexadecimal form keeps the unsigned value. The logs on disk stay out of
    // this report.
    vm.exit_code = 0xC0000005;
    EXPECT_EQ(report(false), "\n    VM Exit Code: -1073741819 (0xc0000005)\n\n");
}

TEST_F(VboxBaseLogsTest, ChecksSearchTheLastTail) {
    EXPECT_FALSE(vm.log_shows_vm_extensions_disabled());
    EXPECT_FALSE(vm.log_shows_vm_extensions_in_use());
    EXPECT_FALSE(vm.log_shows_vm_extensions_unsupported());
    EXPECT_FALSE(vm.log_shows_powerup_failure());
    EXPECT_FALSE(vm.log_shows_host_out_of_memory());
    EXPECT_FALSE(vm.log_shows_guest_out_of_memory());

    // Only what poll kept, not the file on disk.
    write_file("velto_test/Logs/VBox.log", "Power up failed (vrc=VERR_SVM_DISABLED)\n");
    // The file holds the failure code, but the checks search vm_log_tail, which stays empty until
    // refresh_vm_log or a caller fills it.
    EXPECT_FALSE(vm.log_shows_vm_extensions_disabled());
    vm.vm_log_tail = "00:00:01.6 Power up failed (vrc=VERR_SVM_DISABLED)\n";
    EXPECT_TRUE(vm.log_shows_vm_extensions_disabled());
    vm.vm_log_tail = "00:00:01.6 VERR_VMX_IN_VMX_ROOT_MODE\n";
    EXPECT_TRUE(vm.log_shows_vm_extensions_in_use());
    vm.vm_log_tail = "00:00:01.6 VERR_SVM_NO_SVM\n";
    EXPECT_TRUE(vm.log_shows_vm_extensions_unsupported());
    // This text and the two after it have no time stamp or final newline: the checks search the
    // text as it is and don't need whole log lines.
    vm.vm_log_tail = "Power up failed (vrc=VINF_SUCCESS, rc=E_FAIL (0X80004005))";
    EXPECT_TRUE(vm.log_shows_powerup_failure());
    vm.vm_log_tail = "VERR_EM_NO_MEMORY";
    EXPECT_TRUE(vm.log_shows_host_out_of_memory());
    vm.vm_log_tail = "Guest Log: EXIT_OUT_OF_MEMORY";
    EXPECT_TRUE(vm.log_shows_guest_out_of_memory());
}

}  // namespace
