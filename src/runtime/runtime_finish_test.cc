// Every ending of the process: finish, temporary exit and the exit step, and
// the endings the client brings about (quit, abort, client loss) with the real
// timer thread and interval timer. Each job runs in a child process in the
// slot directory; the test plays the client through the file-backed segment
// and reads the files, lines and exit status the job left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>

#include "lib/fs/file_info.h"
#include "lib/util/clock.h"
#include "runtime/init_data_file.h"
#include "runtime/runtime.h"
#include "runtime/shm_attach.h"
#include "support/accelerated_clock.h"
#include "support/temp_dir_test.h"

namespace {

// Removes the time and process id at the start of each line, since both differ from run to run. $1
// puts back the newline the match took, and the blank after the colon stays: "12:03:44 (4711):
// called" becomes " called". That is why the expected lines below begin with a blank.
std::string unprefixed(const std::string& text) {
    static const std::regex prefix("(^|\n)[0-9]{2}:[0-9]{2}:[0-9]{2} \\([0-9]+\\):");
    return std::regex_replace(text, prefix, "$1");
}

void touch(const char* name) {
    FILE* f = fopen(name, "w");
    if (f) fclose(f);
}

// Waits (polling, 20 s at most) until pred holds; whether it did.
bool wait_until(const std::function<bool()>& pred, double limit = 20) {
    double deadline = now_seconds() + limit;
    // The condition is tested before the deadline, so it is evaluated at least once whatever the
    // limit.
    while (!pred()) {
        if (now_seconds() > deadline) return false;
        sleep_seconds(0.01);
    }
    return true;
}

// Holds the client's end of the segment and at most one job. pid is nonzero exactly while a forked
// job has not been reaped; code that reaps the job itself must set it back to 0, or TearDown would
// signal a process id that is no longer the job's.
class RuntimeEndingTest : public SlotDirTest {
  protected:
    void SetUp() override {
        SlotDirTest::SetUp();
        ASSERT_EQ(create_shmem_mmap("velto_mmap_file", &client), 0);
    }
    void TearDown() override {
        // A job is left here when an assertion ended the test early or finish ran out of time. It
        // is killed and reaped before the segment and the directory go.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        detach_shmem_mmap(client, sizeof(SHM_SEGMENT));
        SlotDirTest::TearDown();
    }

    void write_init_data_file(int client_pid = 0) {
        APP_INIT_DATA aid;
        aid.shm_key = -1;
        aid.client_pid = client_pid;
        // The reported fraction is mapped into the init data's range; with its end at 1, a
        // finished job reports exactly 1.
        aid.fraction_done_end = 1;
        FILE* f = fopen("init_data.xml", "w");
        ASSERT_NE(f, nullptr);
        write_init_data(f, aid);
        fclose(f);
    }

    // Forks the job; body's result becomes its exit status if it returns.
    void start(const std::function<int()>& body) {
        // The child inherits a copy of unflushed stdio buffers, and runtime_exit flushes every
        // stream: without this, the test's pending output could appear twice.
        fflush(nullptr);
        pid = fork();
        // _exit keeps the child from returning into the test framework or running the exit
        // handlers inherited from it. The child has its own copy of memory, so a body can report
        // back only through files, shared memory, the segment and its exit status.
        if (pid == 0) _exit(body());
        ASSERT_GT(pid, 0);
    }

    // The job's exit status; -1 when it did not exit within the limit.
    int finish(double limit = 60) {
        int status = 0;
        bool exited = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
        // pid is kept here, so that TearDown still kills the job.
        if (!exited) return -1;
        pid = 0;
        // Death by a signal also gives -1, so it can't pass for an exit status.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bool wait_for_file(const char* name) {
        return wait_until([&] { return file_exists(name); });
    }

    // A client sends only into an empty channel.
    void send(int channel, const char* text) {
        // Waiting for the job to take the previous message keeps successive requests in order.
        ASSERT_TRUE(wait_until([&] { return !channel_full(&client->channels[channel]); }));
        ASSERT_TRUE(send_msg(&client->channels[channel], text));
    }

    std::string errors() const { return unprefixed(read_file("stderr.txt")); }

    SHM_SEGMENT* client = nullptr;
    pid_t pid = 0;
};

// Starts the runtime with the interval timer and the timer thread; the job
// then idles (its SIGALRM handler does the runtime's part) for 60 s at most.
int idle_job(
    const RUNTIME_OPTIONS& opts, const std::function<void()>& after_start = [] {}) {
    // The jobs return 90 when start-up fails, 91 when they outlive the ending they should have met
    // and 92 when a step inside them fails. No test expects these values, so a mismatch tells what
    // went wrong.
    if (init_options(opts)) return 90;
    // Created only after init_options has succeeded: a test that waits for it knows that the
    // handler and the timer thread are in place.
    touch("ready");
    after_start();
    double deadline = now_seconds() + 60;
    while (now_seconds() < deadline) sleep_seconds(0.05);
    return 91;
}

// primary_process stays off, so such a job takes no lock unless the test turns it on, and
// watch_client stays off, so missing heartbeats don't end it.
RUNTIME_OPTIONS acting_options() {
    RUNTIME_OPTIONS opts;
    opts.accept_control_requests = 1;
    opts.act_on_requests = 1;
    return opts;
}

struct FINISH_CASE {
    const char* message;  // null: velto_finish
    bool is_notice;
    // The whole expected content of velto_finish_called.
    const char* file;
};

class RuntimeFinishTest : public RuntimeEndingTest,
                          public ::testing::WithParamInterface<FINISH_CASE> {};

TEST_P(RuntimeFinishTest, WritesItsFileAfterAtLeastTwoSecondsAndExitsWithTheStatus) {
    const FINISH_CASE& c = GetParam();
    double started = now_seconds();
    start([&] {
        RUNTIME_OPTIONS opts;
        opts.primary_process = 1;
        // init_runtime alone starts no timer thread, so the two seconds measured below come from
        // the pause in finish_message itself.
        if (init_runtime(opts) || !file_exists("velto_lockfile")) return 90;
        // finish_message does not return; the next line runs only for the case without a message.
        if (c.message) finish_message(3, c.message, c.is_notice);
        velto_finish(3);
    });
    EXPECT_EQ(finish(), 3);
    EXPECT_GE(now_seconds() - started, 1.99);
    EXPECT_EQ(read_file("velto_finish_called"), c.file);
    EXPECT_FALSE(file_exists("velto_lockfile"));
    EXPECT_EQ(errors(),
              " Can't open init data file - running in standalone mode\n"
              " called velto_finish(3)\n");
}

// With a message the file has a third line in either case, "notice" or an empty one. Without a
// message the status stands alone and is_notice has no effect.
INSTANTIATE_TEST_SUITE_P(
    Runtime, RuntimeFinishTest,
    ::testing::Values(FINISH_CASE{nullptr, false, "3\n"},
                      FINISH_CASE{"VM image is damaged", true, "3\nVM image is damaged\nnotice\n"},
                      FINISH_CASE{"VM image is damaged", false, "3\nVM image is damaged\n\n"}),
    [](const ::testing::TestParamInfo<FINISH_CASE>& info) {
        const FINISH_CASE& c = info.param;
        return std::string(!c.message ? "NoMessage" : c.is_notice ? "Notice" : "NotANotice");
    });

TEST_F(RuntimeEndingTest, NotThePrimaryProcessWritesAndDeletesNoFiles) {
    // The job is not the primary process, so it neither waits for this file at start-up nor
    // deletes it in runtime_exit.
    touch("velto_lockfile");  // someone else's
    start([&] {
        if (init_runtime(RUNTIME_OPTIONS())) return 90;
        finish_message(4, "done", false);
    });
    EXPECT_EQ(finish(), 4);
    EXPECT_FALSE(file_exists("velto_finish_called"));
    EXPECT_TRUE(file_exists("velto_lockfile"));
}

TEST_F(RuntimeEndingTest, FinishSendsTheTimersLastStatusWithTheWholeFraction) {
    write_init_data_file();
    start([&] {
        RUNTIME_OPTIONS opts;
        opts.timer_sends_status = 1;
        if (init_options(opts)) return 90;
        set_fraction_done(0.25);
        // Long enough for the once-a-second timer to report 0.25 first. velto_finish then sets the
        // fraction to 1, and its pause leaves the timer time for one more report.
        sleep_seconds(1.5);
        velto_finish(0);
    });
    std::string last;
    int status = -1;
    bool exited = wait_until([&] {
        char buf[SHM_MSG_SIZE];
        // A full channel makes the job drop its reports, so the test has to keep emptying it while
        // it waits. Reading comes before the exit check, so a report already waiting is still
        // taken in the round that finds the job gone.
        if (receive_msg(&client->channels[SHM_STATUS], buf)) last = buf;
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) != pid) return false;
        pid = 0;
        status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return true;
    });
    ASSERT_TRUE(exited);
    EXPECT_EQ(status, 0);
    EXPECT_NE(last.find("<fraction_done>1.000000e+00</fraction_done>\n"), std::string::npos)
        << last;
}

struct TEMPORARY_CASE {
    int delay;
    const char* reason;
    bool is_notice;
    const char* file;
};

// The first case passes is_notice with a null reason: the notice line belongs to the reason, so
// only the delay is written.
TEST_F(RuntimeEndingTest, TemporaryExitWritesTheDelayAndReasonAndExitsWithZero) {
    const TEMPORARY_CASE cases[] = {
        {86400, nullptr, true, "86400\n"},
        {600, "Waiting to acquire lock", false, "600\nWaiting to acquire lock\n"},
        {60, "VM job unmanageable", true, "60\nVM job unmanageable\nnotice\n"}};
    // The rounds share one directory. Each job must release the lock for the next one, and opening
    // the file for writing discards the previous round's text.
    for (const TEMPORARY_CASE& c : cases) {
        SCOPED_TRACE(c.file);
        start([&] {
            RUNTIME_OPTIONS opts;
            opts.primary_process = 1;
            if (init_runtime(opts)) return 90;
            temporary_exit(c.delay, c.reason, c.is_notice);
            return 91;
        });
        EXPECT_EQ(finish(), 0);
        EXPECT_EQ(read_file("velto_temporary_exit"), c.file);
        EXPECT_FALSE(file_exists("velto_lockfile"));
    }
}

TEST_F(RuntimeEndingTest, TemporaryExitThatCannotWriteItsFileReturnsAndGoesOn) {
    // A directory of that name makes fopen fail, which gives -108 before anything is written. The
    // job then returns 7 to show that it went on.
    ASSERT_EQ(mkdir("velto_temporary_exit", 0755), 0);
    start([&] {
        if (init_runtime(RUNTIME_OPTIONS())) return 90;
        return temporary_exit(60, "later", false) == -108 ? 7 : 91;
    });
    EXPECT_EQ(finish(), 7);
}

TEST_F(RuntimeEndingTest, TemporaryExitWhoseTextIsLostLeavesNoFileAndGoesOn) {
    // Created, but every write fails with ENOSPC: a full disk.
    ASSERT_EQ(symlink("/dev/full", "velto_temporary_exit"), 0);
    start([&] {
        if (init_runtime(RUNTIME_OPTIONS())) return 90;
        return temporary_exit(86400, nullptr, false) == -108 ? 7 : 91;
    });
    EXPECT_EQ(finish(), 7);
    struct stat sb;
    // lstat looks at the link itself: temporary_exit must have unlinked the name after its flush
    // failed.
    EXPECT_NE(lstat("velto_temporary_exit", &sb), 0);
}

// Registered with atexit, it crashes the process inside exit(), after runtime_exit has handed its
// status to the fatal-signal handler. The process must therefore still end with 42 and not by the
// signal; "Exiting..." in stderr.txt shows that the handler ran.
void crash_during_teardown() {
    raise(SIGSEGV);
}

TEST_F(RuntimeEndingTest, ExitReleasesTheLockAndHandsItsStatusToTheSignalHandler) {
    start([&] {
        RUNTIME_OPTIONS opts;
        opts.primary_process = 1;
        if (init_runtime(opts) || !file_exists("velto_lockfile")) return 90;
        atexit(crash_during_teardown);
        runtime_exit(42);
    });
    EXPECT_EQ(finish(), 42);
    EXPECT_FALSE(file_exists("velto_lockfile"));
    EXPECT_NE(read_file("stderr.txt").find("Exiting..."), std::string::npos);
}

TEST_F(RuntimeEndingTest, QuitAndAbortEndTheWorkerWhenActing) {
    const struct {
        const char* message;
        int status;
    } cases[] = {{"<quit/>", 0}, {"<abort/>", 194}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A file left from the previous round would end the wait below at once, before the new job
        // is ready.
        unlink("ready");
        write_init_data_file();
        RUNTIME_OPTIONS opts = acting_options();
        // Makes the job hold the lock, so the test can see it released when the SIGALRM handler
        // ends the worker.
        opts.primary_process = 1;
        start([&] { return idle_job(opts); });
        ASSERT_TRUE(wait_for_file("ready"));
        EXPECT_TRUE(file_exists("velto_lockfile"));
        send(SHM_CONTROL, c.message);
        EXPECT_EQ(finish(), c.status);
        EXPECT_FALSE(file_exists("velto_lockfile"));
    }
}

TEST_F(RuntimeEndingTest, CriticalSectionDefersQuitAndAbortToItsEnd) {
    const struct {
        const char* message;
        int status;
    } cases[] = {{"<quit/>", 0}, {"<abort/>", 194}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        unlink("ready");
        unlink("deferred");
        write_init_data_file();
        start([&] {
            if (init_options(acting_options())) return 90;
            // Entered before "ready" appears, so the request can't arrive outside the section.
            begin_critical_section();
            touch("ready");
            SHARED_RUNTIME_STATUS& status = runtime_status();
            if (!wait_until([&] { return status.quit_request || status.abort_request; })) return 92;
            // Covers about five ticks of the 0.1 s interval timer, at which the handler would end
            // the worker if the section did not hold it off.
            sleep_seconds(0.5);  // the worker lives on inside the section
            touch("deferred");
            // Carries out the waiting request and so does not return; 91 would mean the request
            // was lost.
            end_critical_section();
            return 91;
        });
        ASSERT_TRUE(wait_for_file("ready"));
        send(SHM_CONTROL, c.message);
        EXPECT_EQ(finish(), c.status);
        EXPECT_TRUE(file_exists("deferred"));
    }
}

// A counter the job's thread advances while it runs, shared with the test.
struct PROGRESS {
    PROGRESS() {
        // A shared anonymous mapping stays common to both processes after fork, unlike ordinary
        // memory. The object must therefore exist before start is called. count is null when the
        // mapping fails, which the tests check first.
        void* p = mmap(nullptr, sizeof(*count), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                       -1, 0);
        count = p == MAP_FAILED ? nullptr : static_cast<std::atomic<int>*>(p);
        if (count) count->store(0);
    }
    ~PROGRESS() {
        if (count) munmap(count, sizeof(*count));
    }
    // Whether it stands still over 1.5 s (the worker is held).
    bool stands_still() const {
        // A running worker would add up to about 150 in this time, at one step every 0.01 s. A
        // sample begun before the suspend took effect gives false, so callers repeat it through
        // wait_until.
        int before = *count;
        sleep_seconds(1.5);
        return *count == before;
    }
    std::atomic<int>* count;
};

// A job acting on requests that advances progress until it is ended.
std::function<int()> counting_job(PROGRESS& progress) {
    return [&progress] {
        if (init_options(acting_options())) return 90;
        for (;;) {
            (*progress.count)++;
            sleep_seconds(0.01);
        }
    };
}

TEST_F(RuntimeEndingTest, SuspendHoldsTheWorkerUntilResumeWhenActing) {
    PROGRESS progress;
    ASSERT_NE(progress.count, nullptr);
    write_init_data_file();
    start(counting_job(progress));
    // The first count shows that init_options is done and the worker is running before the suspend
    // is sent.
    ASSERT_TRUE(wait_until([&] { return *progress.count > 0; }));
    send(SHM_CONTROL, "<suspend/>");
    EXPECT_TRUE(wait_until([&] { return progress.stands_still(); }));
    send(SHM_CONTROL, "<resume/>");
    // Read after the resume was sent, so the worker may already be counting again. That only
    // raises the mark: more than ten further steps are still needed.
    int held_at = *progress.count;
    EXPECT_TRUE(wait_until([&] { return *progress.count > held_at + 10; }));
    send(SHM_CONTROL, "<quit/>");
    EXPECT_EQ(finish(), 0);
}

// A quit or abort that arrives while the worker is held ends the process: the
// timer thread is gone after the request, so no resume could free the worker.
TEST_F(RuntimeEndingTest, QuitAndAbortWhileSuspendedEndTheHeldWorker) {
    const struct {
        const char* message;
        int status;
    } cases[] = {{"<quit/>", 0}, {"<abort/>", 194}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        PROGRESS progress;
        ASSERT_NE(progress.count, nullptr);
        write_init_data_file();
        start(counting_job(progress));
        ASSERT_TRUE(wait_until([&] { return *progress.count > 0; }));
        send(SHM_CONTROL, "<suspend/>");
        EXPECT_TRUE(wait_until([&] { return progress.stands_still(); }));
        send(SHM_CONTROL, c.message);
        EXPECT_EQ(finish(), c.status);
    }
}

TEST_F(RuntimeEndingTest, SuspendAtTheEndOfACriticalSectionHoldsTheWorkerThere) {
    write_init_data_file();
    start([&] {
        if (init_options(acting_options())) return 90;
        begin_critical_section();
        touch("ready");
        // Inside the section a suspend only waits, and suspend_pending shows that it has arrived.
        // Leaving the section earlier would test nothing.
        if (!wait_until([] { return runtime_state().suspend_pending.load(); })) return 92;
        touch("pending");
        end_critical_section();
        touch("resumed");
        // Here returning is the expected course: 93 means that the worker came out of
        // end_critical_section after the resume.
        return 93;
    });
    ASSERT_TRUE(wait_for_file("ready"));
    send(SHM_CONTROL, "<suspend/>");
    ASSERT_TRUE(wait_for_file("pending"));
    sleep_seconds(1.5);
    EXPECT_FALSE(file_exists("resumed"));
    send(SHM_CONTROL, "<resume/>");
    EXPECT_TRUE(wait_for_file("resumed"));
    EXPECT_EQ(finish(), 93);
}

// Without acting, the job sees the requests as flags and decides itself.
TEST_F(RuntimeEndingTest, WithoutActingTheJobSeesEveryRequestAndEndsItself) {
    write_init_data_file();
    start([&] {
        RUNTIME_OPTIONS opts;
        opts.accept_control_requests = 1;
        if (init_options(opts)) return 90;
        FILE* log = fopen("seen", "w");
        if (!log) return 92;
        // Unbuffered, so the test can read each line while the job still runs.
        setvbuf(log, nullptr, _IONBF, 0);
        RUNTIME_STATUS last;
        for (;;) {
            RUNTIME_STATUS now;
            get_runtime_status(now);
            if (now.suspended != last.suspended)
                fprintf(log, now.suspended ? "suspended\n" : "resumed\n");
            // A quit is only noted, and the loop goes on, which lets the test show that an abort
            // still reaches the job afterwards.
            if (now.quit_request != last.quit_request) fprintf(log, "quit\n");
            if (now.abort_request) {
                fprintf(log, "abort\n");
                runtime_exit(3);
            }
            last = now;
            sleep_seconds(0.01);
        }
    });
    // Compares the whole file, so a repeated or extra line fails too. Waiting for each line before
    // the next request matters: a suspend and a resume that both fell between two looks of the job
    // would leave no trace.
    auto seen = [&](const std::string& text) {
        return wait_until([&] { return read_file("seen") == text; });
    };
    send(SHM_CONTROL, "<suspend/>");
    EXPECT_TRUE(seen("suspended\n"));
    send(SHM_CONTROL, "<resume/>");
    EXPECT_TRUE(seen("suspended\nresumed\n"));
    send(SHM_CONTROL, "<quit/>");
    EXPECT_TRUE(seen("suspended\nresumed\nquit\n"));
    send(SHM_CONTROL, "<abort/>");
    // The status is the job's own choice, not the 194 the runtime uses when it acts on an abort
    // itself.
    EXPECT_EQ(finish(), 3);
    EXPECT_EQ(read_file("seen"), "suspended\nresumed\nquit\nabort\n");
}

TEST_F(RuntimeEndingTest, NoHeartbeatForThirtySecondsEndsTheWorker) {
    RUN_WITH_ACCELERATED_CLOCK(10);
    write_init_data_file();
    RUNTIME_OPTIONS opts = acting_options();
    opts.watch_client = 1;
    double started = now_seconds();
    // The test never sends a heartbeat. Left alone, the job would idle for 60 s and return 91, so
    // status 0 comes from the loss of the client.
    start([&] { return idle_job(opts); });
    EXPECT_EQ(finish(), 0);
    EXPECT_GE(now_seconds() - started, 30);
    EXPECT_EQ(errors(),
              " No heartbeat from client for 30 sec - exiting\n"
              " timer handler: client dead, exiting\n");
}

TEST_F(RuntimeEndingTest, VanishedClientProcessIsNoticedWithinTenSeconds) {
    // This child plays the client process: it does nothing but exist until it is killed, and its
    // id goes into the init data.
    pid_t client_pid = fork();
    if (client_pid == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(client_pid, 0);
    write_init_data_file(client_pid);
    start([&] {
        RUNTIME_OPTIONS opts;
        opts.watch_client = 1;
        if (init_options(opts)) return 90;
        touch("ready");
        // Without act_on_requests the runtime only raises the flag; the job ends itself, with 5.
        if (!wait_until([] { return runtime_status().no_heartbeat.load() != 0; }, 30)) return 92;
        runtime_exit(5);
    });
    ASSERT_TRUE(wait_for_file("ready"));
    sleep_seconds(1);
    // While the client process lives, nothing may be reported.
    EXPECT_EQ(errors(), "");
    kill(client_pid, SIGKILL);
    // A killed child keeps its process id as a zombie until it is reaped, so only now is the
    // client really gone.
    waitpid(client_pid, nullptr, 0);
    EXPECT_EQ(finish(), 5);
    // Without acting the verdict repeats every probe; the job ended at the first.
    EXPECT_EQ(errors(),
              " VELTO client no longer exists - exiting\n"
              " timer handler: client dead, exiting\n");
}

}  // namespace
