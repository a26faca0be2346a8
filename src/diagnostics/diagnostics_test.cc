/*
 * Checks what diagnostics set-up does to the standard streams, their files and the signal
 * handlers. Set-up changes the whole process, so each test calls it inside run_in_child and leaves
 * the test process as it was. The child's lambda returns 0 or a small number naming the check that
 * failed, which comes back as status. The parent then inspects the files left in the test's
 * directory.
 */
#include "diagnostics/diagnostics.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "diagnostics/fatal_signals.h"
#include "support/child_process.h"
#include "support/temp_dir_test.h"

namespace {

// A null new action makes sigaction a pure query, so asking changes nothing.
bool segv_is_caught() {
    struct sigaction action;
    sigaction(SIGSEGV, nullptr, &action);
    return action.sa_handler == velto_catch_signal;
}

class DiagnosticsTest : public SlotDirTest {
  protected:
    bool exists(const std::string& name) const { return access(path(name).c_str(), F_OK) == 0; }
};

TEST_F(DiagnosticsTest, DefaultFlagsAppendStderrAndLeaveStdout) {
    // Text already in the file tells appending from truncating: a truncated file would hold only
    // the child's own lines.
    write_file("stderr.txt", "earlier run\n");
    int status = run_in_child([] {
        // Device and inode together identify an open file, so the same pair before and after
        // set-up shows that stdout was not pointed elsewhere.
        struct stat before, after;
        fstat(STDOUT_FILENO, &before);
        if (init_diagnostics(DIAG_DEFAULT_FLAGS) != 0) return 1;
        fputs("this run\n", stderr);
        // Unbuffered: this survives an exit that flushes nothing.
        fputs("no line end", stderr);
        fstat(STDOUT_FILENO, &after);
        if (before.st_dev != after.st_dev || before.st_ino != after.st_ino) return 2;
        // A mask of all ones reads back the whole flag word, so an extra or a lost bit fails too.
        if (diagnostics_flag_set(~0) != 0x1227) return 3;
        if (!diagnostics_initialized()) return 4;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file("stderr.txt"), "earlier run\nthis run\nno line end");
    EXPECT_FALSE(exists("stderr.old"));
    EXPECT_FALSE(exists("stdout.txt"));
    EXPECT_FALSE(exists("stdout.old"));
}

struct REDIRECT_CASE {
    int flags;
    const char* err;      // expected stderr.txt
    const char* err_old;  // expected stderr.old, null when absent
    const char* out;      // expected stdout.txt
    const char* out_old;  // expected stdout.old, null when absent
};

// Per the rows, 0x20 appends to stderr and 0x80 overwrites it, 0x40 and 0x100 do the same for
// stdout, and 0x08 and 0x10 keep the earlier text as .old. With 0x28 the old text ends up in both
// files, so saving must copy when appending; a plain rename would lose it from stderr.txt.
const REDIRECT_CASE redirect_cases[] = {
    {0x20, "old err\nnew err\n", nullptr, "old out\n", nullptr},
    {0x80, "new err\n", nullptr, "old out\n", nullptr},
    {0x28, "old err\nnew err\n", "old err\n", "old out\n", nullptr},
    {0x88, "new err\n", "old err\n", "old out\n", nullptr},
    {0x40, "old err\n", nullptr, "old out\nnew out\n", nullptr},
    {0x100, "old err\n", nullptr, "new out\n", nullptr},
    {0x110, "old err\n", nullptr, "new out\n", "old out\n"},
    {0x60, "old err\nnew err\n", nullptr, "old out\nnew out\n", nullptr},
};

TEST_F(DiagnosticsTest, RedirectionModes) {
    for (const REDIRECT_CASE& c : redirect_cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        // The cases share one directory: the stderr.old left by 0x88 would fail the 0x40 case,
        // which expects none.
        unlink("stderr.old");
        unlink("stdout.old");
        write_file("stderr.txt", "old err\n");
        write_file("stdout.txt", "old out\n");
        int status = run_in_child([&c] {
            // The names are given without an ending; set-up adds .txt for the live file and .old
            // for the saved one.
            int retval = setup_diagnostics(c.flags, "stdout", "stderr");
            fputs("new err\n", stderr);
            fputs("new out\n", stdout);
            // Unlike stderr, stdout may hold the line in its buffer, and the child's exit cannot
            // be relied on to write it.
            fflush(stdout);
            return retval;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(read_file("stderr.txt"), c.err);
        EXPECT_EQ(read_file("stdout.txt"), c.out);
        EXPECT_EQ(exists("stderr.old"), c.err_old != nullptr);
        // Keeps a null expectation out of the string comparison, which would dereference it.
        if (c.err_old) {
            EXPECT_EQ(read_file("stderr.old"), c.err_old);
        }
        EXPECT_EQ(exists("stdout.old"), c.out_old != nullptr);
        if (c.out_old) {
            EXPECT_EQ(read_file("stdout.old"), c.out_old);
        }
    }
}

TEST_F(DiagnosticsTest, SaveWithoutEarlierFileIsNoError) {
    int status = run_in_child([] {
        // With no stderr.txt yet there is nothing to save: set-up must still return 0 and create
        // no empty stderr.old.
        int retval = init_diagnostics(DIAG_SAVE_STDERR | DIAG_APPEND_STDERR);
        fputs("first\n", stderr);
        return retval;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file("stderr.txt"), "first\n");
    EXPECT_FALSE(exists("stderr.old"));
}

TEST_F(DiagnosticsTest, InvalidFlagPairsAndSecondSetupRefused) {
    // Each value asks to append to and overwrite the same stream. 0x227 already contains 0x20, so
    // adding 0x80 conflicts, and 0x1e0 is 0x20, 0x40, 0x80 and 0x100, both pairs at once.
    for (int flags : {0x20 | 0x80, 0x40 | 0x100, 0x227 | 0x80, 0x1e0}) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << flags);
        int status = run_in_child([flags] {
            if (setup_diagnostics(flags, "stdout", "stderr") != -178) return 1;
            // A refused set-up still counts as initialised, though no handler is in place. Hence
            // even the valid flags 0 get -178 next, until finish_diagnostics clears the state.
            if (!diagnostics_initialized()) return 2;
            if (segv_is_caught()) return 3;
            if (setup_diagnostics(0, "stdout", "stderr") != -178) return 4;
            if (finish_diagnostics() != 0 || diagnostics_initialized()) return 5;
            // Flags 0 redirect nothing but still install the handlers, so the parent finds no
            // files from this call either.
            if (setup_diagnostics(0, "stdout", "stderr") != 0) return 6;
            if (!segv_is_caught()) return 7;
            return 0;
        });
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(exists("stderr.txt"));
        EXPECT_FALSE(exists("stdout.txt"));
    }
}

TEST_F(DiagnosticsTest, SecondSetupWhileInitialisedRefused) {
    int status = run_in_child([] {
        if (init_diagnostics(0) != 0) return 1;
        // The refusal must come before any file is opened; otherwise the line below would land in
        // stderr.txt.
        if (init_diagnostics(DIAG_OVERWRITE_STDERR) != -178) return 2;
        fputs("not redirected\n", stderr);
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(exists("stderr.txt"));
}

TEST_F(DiagnosticsTest, UnopenableFileGives108AndNoHandlers) {
    // A directory under the file's name cannot be opened for writing, even by root, whom
    // permission bits would not stop.
    ASSERT_EQ(mkdir(path("stderr.txt").c_str(), 0755), 0);
    int status = run_in_child([] {
        if (init_diagnostics(DIAG_DEFAULT_FLAGS) != -108) return 1;
        // Handlers must not be left installed by a set-up that failed to open its files.
        if (segv_is_caught()) return 2;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(DiagnosticsTest, HomeDirFlagKeepsFilesInHomeVelto) {
    ASSERT_EQ(mkdir(path("home").c_str(), 0755), 0);
    std::string home = path("home");
    // Every call is a fresh child, so the second run knows of the first only through the files in
    // home.
    auto run = [&home](const char* text) {
        return run_in_child([&home, text] {
            setenv("HOME", home.c_str(), 1);
            int retval = init_diagnostics(DIAG_HOME_DIR | DIAG_SAVE_STDERR | DIAG_APPEND_STDERR);
            fputs(text, stderr);
            return retval;
        });
    };
    EXPECT_EQ(run("first\n"), 0);
    struct stat st;
    ASSERT_EQ(stat(path("home/.VELTO").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mode must be exact: mkdir with 0771 under a umask of 022 would give 0751 and fail here.
    EXPECT_EQ(st.st_mode & 0777, 0771u);
    EXPECT_EQ(read_file("home/.VELTO/stderr.txt"), "first\n");
    EXPECT_FALSE(exists("home/.VELTO/stderr.old"));

    EXPECT_EQ(run("second\n"), 0);
    EXPECT_EQ(read_file("home/.VELTO/stderr.txt"), "first\nsecond\n");
    // The copy is taken before the second run writes, so it holds the first run's text alone.
    EXPECT_EQ(read_file("home/.VELTO/stderr.old"), "first\n");
    EXPECT_FALSE(exists("stderr.txt"));
}

TEST_F(DiagnosticsTest, GraphicsBaseNames) {
    int status = run_in_child([] {
        if (init_graphics_diagnostics(0x220 | DIAG_APPEND_STDOUT) != 0) return 1;
        // The caller does not name this flag; the graphics set-up has to turn it on itself.
        if (!diagnostics_flag_set(DIAG_READ_INIT_DATA)) return 2;
        fputs("gfx err\n", stderr);
        fputs("gfx out\n", stdout);
        fflush(stdout);
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file("stderrgfx.txt"), "gfx err\n");
    EXPECT_EQ(read_file("stdoutgfx.txt"), "gfx out\n");
    EXPECT_FALSE(exists("stderr.txt"));
}

TEST_F(DiagnosticsTest, AbortedFlagStaysSet) {
    int status = run_in_child([] {
        if (diagnostics_aborted()) return 1;
        mark_aborted();
        if (!diagnostics_aborted()) return 2;
        // The mark is made before set-up, which must not reset it.
        if (init_diagnostics(0) != 0 || !diagnostics_aborted()) return 3;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
