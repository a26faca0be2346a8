/*
 * Lets child processes take signals, then checks their exit status and the text they left in
 * stderr.txt. init_diagnostics has to come first in most children, since it both points stderr at
 * that file and installs the handlers. Fatal signals must leave a full report and end the child,
 * while SIGPIPE and SIGHUP leave one line and let it go on. The last tests check which existing
 * signal settings survive the installation.
 */
#include "diagnostics/fatal_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "support/child_process.h"
#include "support/temp_dir_test.h"

namespace {

// getline drops the line ends, keeps empty lines and adds none after a final newline: "a\n\nb\n"
// gives "a", "" and "b". The line count in expect_fatal_report rests on this.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Checks text = "before\n" line "Stack trace (N frames):\n" N frame lines
// "\nExiting...\n".
void expect_fatal_report(const std::string& text, const std::string& line) {
    // 7 is the length of "before\n". A failed ASSERT leaves only this helper, so the caller's loop
    // goes on with its next case.
    ASSERT_EQ(text.compare(0, 7 + line.size(), "before\n" + line), 0) << text;
    std::string tail = "\nExiting...\n";
    // Sizes are unsigned: with a shorter text the subtraction below would wrap and substr would
    // throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    std::vector<std::string> lines = lines_of(text.substr(7 + line.size()));
    // Even without frames there are three lines: the header, the empty one and "Exiting...". This
    // also makes lines[0] valid.
    ASSERT_GE(lines.size(), 3u) << text;
    int frames = 0;
    char rest[8] = "";
    // %7s stores at most seven characters and the terminator, just what rest holds. For "Stack
    // trace (5 frames):" it gives 5 and ":", so both conversions count.
    ASSERT_EQ(sscanf(lines[0].c_str(), "Stack trace (%d frames)%7s", &frames, rest), 2) << lines[0];
    EXPECT_EQ(std::string(rest), ":");
    EXPECT_GE(frames, 1);
    // The handler collects at most MAX_FRAMES, 64, addresses.
    EXPECT_LE(frames, 64);
    // The frames, then the empty line before "Exiting...".
    ASSERT_EQ(lines.size(), static_cast<size_t>(frames) + 3) << text;
    for (int i = 1; i <= frames; i++) EXPECT_FALSE(lines[i].empty()) << i;
}

void fault_on_protected_page() {
    // A page without access rights makes the store a real hardware fault, unlike raise; volatile
    // keeps the compiler from dropping it.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

struct FATAL_CASE {
    const char* name;
    void (*trigger)();
    int exit_code;  // 0: leave the default
    const char* line;
    int expected_status;
};

// Lambdas without captures convert to the plain function pointer in trigger. 193 is the default
// exit code; 3 and 7 show that a code set beforehand replaces it.
const FATAL_CASE fatal_cases[] = {
    {"raised SIGSEGV", [] { raise(SIGSEGV); }, 0, "SIGSEGV: segmentation violation\n", 193},
    {"real fault", fault_on_protected_page, 0, "SIGSEGV: segmentation violation\n", 193},
    {"SIGSEGV during exit", [] { raise(SIGSEGV); }, 3, "SIGSEGV: segmentation violation\n", 3},
    {"abort", [] { abort(); }, 0, "SIGABRT: abort called\n", 193},
    {"abort during exit", [] { abort(); }, 7, "SIGABRT: abort called\n", 7},
    {"SIGILL", [] { raise(SIGILL); }, 0, "SIGILL: illegal instruction\n", 193},
    {"SIGBUS", [] { raise(SIGBUS); }, 0, "SIGBUS: bus error\n", 193},
    {"SIGSYS", [] { raise(SIGSYS); }, 0, "SIGSYS: system call given invalid argument\n", 193},
    // Not installed for these; called the way an installed handler would be.
    {"SIGINT", [] { velto_catch_signal(SIGINT); }, 0, "SIGINT: interrupt program\n", 193},
    {"unknown", [] { velto_catch_signal(SIGUSR1); }, 0, nullptr, 193},
};

class FatalSignalsTest : public SlotDirTest {};

TEST_F(FatalSignalsTest, FatalSignalWritesTraceAndExits) {
    for (const FATAL_CASE& c : fatal_cases) {
        SCOPED_TRACE(c.name);
        // The default flags append, so the previous case's report would otherwise stand in front
        // of "before".
        unlink("stderr.txt");
        int status = run_in_child([&c] {
            // 101 means set-up failed and 100 that the trigger returned; neither is an expected
            // status, so they cannot pass for a handled signal.
            if (init_diagnostics(DIAG_DEFAULT_FLAGS) != 0) return 101;
            if (c.exit_code) set_signal_exit_code(c.exit_code);
            fputs("before\n", stderr);
            c.trigger();
            return 100;
        });
        EXPECT_EQ(status, c.expected_status);
        // The number of SIGUSR1 differs between platforms, so this line is built here and not kept
        // in the table.
        std::string line = c.line ? c.line : "unknown signal " + std::to_string(SIGUSR1) + "\n";
        expect_fatal_report(read_file("stderr.txt"), line);
    }
}

TEST_F(FatalSignalsTest, SigpipeWritesLineAndWriteFails) {
    int status = run_in_child([] {
        if (init_diagnostics(DIAG_DEFAULT_FLAGS) != 0) return 1;
        int fds[2];
        if (pipe(fds) != 0) return 2;
        // With its only reader closed, a write to the pipe raises SIGPIPE and, once the handler
        // returns, fails with EPIPE.
        close(fds[0]);
        errno = 0;
        if (write(fds[1], "x", 1) != -1 || errno != EPIPE) return 3;
        fputs("continued\n", stderr);
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file("stderr.txt"), "SIGPIPE: write on a pipe with no reader\ncontinued\n");
}

TEST_F(FatalSignalsTest, SighupWritesLineAndKeepsErrno) {
    int status = run_in_child([] {
        if (init_diagnostics(DIAG_DEFAULT_FLAGS) != 0) return 1;
        errno = ENOSPC;
        // Called directly because SIGHUP is not among the installed signals. The handler writes to
        // stderr in between, so errno has to be saved and restored.
        velto_catch_signal(SIGHUP);
        if (errno != ENOSPC) return 2;
        fputs("continued\n", stderr);
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file("stderr.txt"), "SIGHUP: terminal line hangup\ncontinued\n");
}

TEST_F(FatalSignalsTest, IgnoredSignalsStayIgnored) {
    int status = run_in_child([] {
        // Must precede set-up, which reads the current action of each signal to decide whether to
        // leave it alone.
        signal(SIGPIPE, SIG_IGN);
        signal(SIGBUS, SIG_IGN);
        if (init_diagnostics(DIAG_DEFAULT_FLAGS) != 0) return 1;
        struct sigaction action;
        sigaction(SIGPIPE, nullptr, &action);
        if (action.sa_handler != SIG_IGN) return 2;
        int fds[2];
        if (pipe(fds) != 0) return 3;
        close(fds[0]);
        if (write(fds[1], "x", 1) != -1 || errno != EPIPE) return 4;
        // If the handler had been installed after all, the child would end here with 193 and never
        // write "alive".
        raise(SIGBUS);
        fputs("alive\n", stderr);
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file("stderr.txt"), "alive\n");
}

// Only its address matters: it is neither the default nor the ignore action, so the installation
// has to replace it.
void other_handler(int) {}

TEST_F(FatalSignalsTest, InstallReplacesOnlyTheHandler) {
    int status = run_in_child([] {
        struct sigaction mine;
        mine.sa_handler = other_handler;
        sigemptyset(&mine.sa_mask);
        sigaddset(&mine.sa_mask, SIGUSR1);
        mine.sa_flags = SA_RESTART | SA_NODEFER;
        if (sigaction(SIGABRT, &mine, nullptr) != 0) return 1;
        if (install_fatal_signal_handlers() != 0) return 2;
        struct sigaction now;
        sigaction(SIGABRT, nullptr, &now);
        if (now.sa_handler != velto_catch_signal) return 3;
        if (!sigismember(&now.sa_mask, SIGUSR1)) return 4;
        // Only the two flags set above are compared, as the system may report further bits.
        if ((now.sa_flags & (SA_RESTART | SA_NODEFER)) != (SA_RESTART | SA_NODEFER)) return 5;
        for (int sig : {SIGILL, SIGBUS, SIGSEGV, SIGSYS, SIGPIPE}) {
            sigaction(sig, nullptr, &now);
            // Adding the signal number tells which one failed and stays clear of the codes 1 to 6.
            if (now.sa_handler != velto_catch_signal) return 10 + sig;
        }
        // Others are left alone.
        sigaction(SIGINT, nullptr, &now);
        if (now.sa_handler == velto_catch_signal) return 6;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
