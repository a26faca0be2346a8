// Start-up in a slot directory: standalone or attached, the values it sets,
// the lock with its one 35-second wait. Every start-up runs in a child
// process (the runtime is one instance per process, and a start-up may end
// the process); the test plays the client.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <string>

#include "lib/fs/file_info.h"
#include "lib/util/clock.h"
#include "runtime/init_data_file.h"
#include "runtime/runtime.h"
#include "runtime/shm_attach.h"
#include "support/accelerated_clock.h"
#include "support/child_process.h"
#include "support/temp_dir_test.h"

namespace {

// The runtime's standard-error lines (diagnostics put them in stderr.txt)
// without their time-and-pid prefixes.
std::string unprefixed(const std::string& text) {
    static const std::regex prefix("(^|\n)[0-9]{2}:[0-9]{2}:[0-9]{2} \\([0-9]+\\):");
    // "$1" restores the newline in front of a removed prefix. The blank after the colon stays and
    // begins each expected line.
    return std::regex_replace(text, prefix, "$1");
}

class RuntimeStartTest : public SlotDirTest {
  protected:
    void TearDown() override {
        if (client) detach_shmem_mmap(client, sizeof(SHM_SEGMENT));
        // A System V segment outlives the processes that used it, so it has to be destroyed by key
        // even when a test fails halfway.
        if (sysv_key) {
            EXPECT_EQ(destroy_shmem(sysv_key), 0);
        }
        SlotDirTest::TearDown();
    }

    void write_init_data_file(const APP_INIT_DATA& aid) {
        FILE* f = fopen("init_data.xml", "w");
        ASSERT_NE(f, nullptr);
        write_init_data(f, aid);
        fclose(f);
    }

    // Runs body in a child; its failed expectations fail the test.
    void in_child(const std::function<void()>& body) {
        // Failures recorded in the child stay in its copy of the test state, so the exit status
        // carries them over. A failed ASSERT leaves only body, and the check after it still runs.
        int status = run_in_child([&] {
            body();
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
        EXPECT_EQ(status, 0);
    }

    std::string errors() const { return unprefixed(read_file("stderr.txt")); }

    // Null here and 0 in sysv_key mean that TearDown has nothing to release.
    SHM_SEGMENT* client = nullptr;
    int sysv_key = 0;
};

// watch_client is switched on so that tests can tell the two modes apart: init_runtime sets it
// back to 0 when the process is standalone.
RUNTIME_OPTIONS watching_options() {
    RUNTIME_OPTIONS opts;
    opts.watch_client = 1;
    opts.accept_control_requests = 1;
    return opts;
}

TEST_F(RuntimeStartTest, WithoutInitDataTheDefaultsRunStandalone) {
    in_child([&] {
        // This path also starts the timer thread and the interval timer, unlike the plain
        // init_runtime of the other tests.
        ASSERT_EQ(init_runtime_defaults(), 0);
        RUNTIME_STATE& s = runtime_state();
        EXPECT_TRUE(is_standalone());
        EXPECT_EQ(runtime_segment(), nullptr);
        EXPECT_EQ(s.primary_process, 1);
        // The defaults ask for 1, but a standalone process has no client to watch.
        EXPECT_EQ(s.watch_client, 0);
        EXPECT_EQ(s.accept_control_requests, 1);
        EXPECT_EQ(s.timer_sends_status, 1);
        EXPECT_EQ(s.act_on_requests, 1);
        EXPECT_EQ(s.has_child_processes, 0);
        EXPECT_EQ(get_fraction_done(), -1);
        EXPECT_EQ(s.seconds_until_checkpoint, 300);
        EXPECT_EQ(s.initial_cpu_time, 0);
        EXPECT_TRUE(file_exists("velto_lockfile"));
        // With no segment to send into, the report still counts as a success.
        EXPECT_EQ(report_app_status(1, 1, 1), 0);
    });
    EXPECT_EQ(errors(), " Can't open init data file - running in standalone mode\n");
}

TEST_F(RuntimeStartTest, InitDataSetsTheStartingValues) {
    ASSERT_EQ(create_shmem_mmap("velto_mmap_file", &client), 0);
    APP_INIT_DATA aid;
    aid.shm_key = -1;
    aid.wu_cpu_time = 321.5;
    // The fraction is there to show the cut to whole seconds: 900.75 becomes a countdown of 900.
    aid.checkpoint_period = 900.75;
    aid.client_pid = 4711;
    aid.fraction_done_start = 0.25;
    aid.fraction_done_end = 0.5;
    write_init_data_file(aid);
    in_child([&] {
        ASSERT_EQ(init_runtime(watching_options()), 0);
        RUNTIME_STATE& s = runtime_state();
        EXPECT_FALSE(is_standalone());
        EXPECT_EQ(s.watch_client, 1);
        // The one CPU time from the init data seeds three fields, so a restarted job counts on
        // from 321.5 and not from 0.
        EXPECT_EQ(s.initial_cpu_time, 321.5);
        EXPECT_EQ(s.last_cpu_time, 321.5);
        EXPECT_EQ(s.last_checkpoint_cpu_time, 321.5);
        EXPECT_EQ(s.seconds_until_checkpoint, 900);
        EXPECT_EQ(s.client_pid, 4711);
        EXPECT_EQ(s.fraction_done_start, 0.25);
        EXPECT_EQ(s.fraction_done_end, 0.5);
        // The deadline is relative to the current tick, which gives the client the full 300 ticks
        // from start-up.
        EXPECT_EQ(s.heartbeat_deadline, s.tick_count + 300);
        EXPECT_FALSE(file_exists("velto_lockfile"));  // not the primary process
    });
    EXPECT_EQ(errors(), "");
}

TEST_F(RuntimeStartTest, StartUpClearsTheRequestFlagsButNotReread) {
    in_child([&] {
        RUNTIME_STATUS set_flags;
        set_flags.no_heartbeat = set_flags.suspended = set_flags.quit_request = 1;
        set_flags.abort_request = set_flags.reread_app_info = 1;
        // The flags are set before the start-up, in the same process, to show which of them
        // init_runtime resets.
        runtime_status() = set_flags;
        ASSERT_EQ(init_runtime(RUNTIME_OPTIONS()), 0);
        RUNTIME_STATUS status;
        get_runtime_status(status);
        EXPECT_EQ(status.no_heartbeat, 0);
        EXPECT_EQ(status.suspended, 0);
        EXPECT_EQ(status.quit_request, 0);
        EXPECT_EQ(status.abort_request, 0);
        EXPECT_EQ(status.reread_app_info, 1);
    });
}

// What a start-up with this segment set-up attached: the child reports its
// status and the test looks for it on the client's side.
TEST_F(RuntimeStartTest, TheKeyChoosesTheSegment) {
    struct CASE {
        const char* name;
        int key;  // 1: a fresh System V key
        bool segment_exists;
        bool attached;
    };
    const CASE cases[] = {{"file", -1, true, true},
                          {"file missing", -1, false, false},
                          {"System V", 1, true, true},
                          {"System V missing", 1, false, false},
                          {"no key", 0, false, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        int key = c.key;
        // The low 20 bits of the pid keep test processes running side by side apart: pid 4711 is
        // 0x1267 and gives 0x7e501267. The key is remembered even if no segment is made, so the
        // clean-up is expected to return 0 in that case too.
        if (key == 1) key = sysv_key = 0x7e500000 | (getpid() & 0xfffff);
        if (c.segment_exists && key == -1) {
            ASSERT_EQ(create_shmem_mmap("velto_mmap_file", &client), 0);
        }
        if (c.segment_exists && key > 0) {
            ASSERT_EQ(create_shmem(key, 0, &client), 0);
        }
        APP_INIT_DATA aid;
        aid.shm_key = key;
        write_init_data_file(aid);
        // The error text is compared for each round, so the lines of the last one must be gone.
        unlink("stderr.txt");
        in_child([&] {
            ASSERT_EQ(init_runtime(watching_options()), 0);
            EXPECT_EQ(is_standalone(), !c.attached);
            EXPECT_EQ(runtime_state().watch_client, c.attached ? 1 : 0);
            EXPECT_EQ(report_app_status(5, 4, 0.5), 0);
        });
        if (c.attached) {
            char buf[SHM_MSG_SIZE] = {};
            // Receiving the report on the client's side shows that the child attached to this very
            // segment, which is_standalone alone would not.
            EXPECT_TRUE(receive_msg(&client->channels[SHM_STATUS], buf));
            EXPECT_NE(std::string(buf).find("<fraction_done>5.000000e-01</fraction_done>"),
                      std::string::npos);
            EXPECT_EQ(errors(), "");
        } else {
            // The System V lookup writes its own perror line first.
            std::string e = errors();
            const std::string last = " Can't set up shared mem: -1. Will run in standalone mode.\n";
            // The sizes are unsigned, so a shorter text would make the subtraction below wrap to a
            // huge position.
            ASSERT_GE(e.size(), last.size());
            EXPECT_EQ(e.substr(e.size() - last.size()), last);
            // Only the mapped file is checked for the exact text; key 0 also goes through the
            // System V attach.
            if (key == -1) {
                EXPECT_EQ(e, last);
            }
        }
        if (client) detach_shmem_mmap(client, sizeof(SHM_SEGMENT));
        // Cleared so that neither the next round nor TearDown detaches the same mapping again.
        client = nullptr;
        if (sysv_key) {
            EXPECT_EQ(destroy_shmem(sysv_key), 0);
        }
        sysv_key = 0;
        // Otherwise the "file missing" round would find the file of the round before it.
        unlink("velto_mmap_file");
    }
}

TEST_F(RuntimeStartTest, OnceStandaloneALaterStartUpStaysStandalone) {
    ASSERT_EQ(create_shmem_mmap("velto_mmap_file", &client), 0);
    // Both start-ups run in one child because went_standalone lives in the process; a new process
    // would begin without it.
    in_child([&] {
        ASSERT_EQ(init_runtime(watching_options()), 0);
        EXPECT_TRUE(is_standalone());
        APP_INIT_DATA aid;
        aid.shm_key = -1;
        // Init data and segment are both available now, so only the remembered flag keeps the
        // second start-up from attaching.
        write_init_data_file(aid);
        ASSERT_EQ(init_runtime(watching_options()), 0);
        EXPECT_TRUE(is_standalone());
        EXPECT_EQ(runtime_state().watch_client, 0);
    });
    EXPECT_EQ(errors(),
              " Can't open init data file - running in standalone mode\n"
              " Standalone mode, so not using shared memory.\n");
}

// The velto_lockfile lock of another process, released when the test says.
class LockHolder {
  public:
    // fcntl locks belong to a process and are not inherited through fork, so the lock taken by the
    // test really blocks the forked start-up.
    explicit LockHolder(const char* name) : fd(open(name, O_RDWR | O_CREAT, 0644)) {
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        // F_SETLK fails at once instead of waiting, and the zero length in fl covers the whole
        // file.
        locked = fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0;
    }
    ~LockHolder() { release(); }
    // Closing the descriptor drops the lock; the file stays.
    void release() {
        // The descriptor is set to -1 afterwards, so the destructor can follow an explicit release
        // without closing twice.
        if (fd >= 0) close(fd);
        fd = -1;
    }
    bool locked = false;

  private:
    int fd;
};

// Forks a start-up as primary process and returns its pid.
pid_t start_primary() {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        RUNTIME_OPTIONS opts;
        opts.primary_process = 1;
        init_runtime(opts);
        // Only a start-up that got the lock comes here.
        runtime_exit(5);
    }
    return pid;
}

// This waits without a limit, as a start-up may sleep 35 s. A death by signal gives -1, which
// matches no expected status.
int exit_status(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RuntimeStartTest, LockHeldElsewhereWaitsOnceThenExitsTemporarily) {
    RUN_WITH_ACCELERATED_CLOCK(10);
    LockHolder holder("velto_lockfile");
    ASSERT_TRUE(holder.locked);
    double start = now_seconds();
    pid_t pid = start_primary();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exit_status(pid), 0);
    EXPECT_GE(now_seconds() - start, 34.9);
    EXPECT_EQ(read_file("velto_temporary_exit"), "600\nWaiting to acquire lock\n");
    EXPECT_EQ(errors(),
              " Can't acquire lockfile (-154) - waiting 35s\n"
              " Can't acquire lockfile (-154) - exiting\n");
    EXPECT_TRUE(file_exists("velto_lockfile"));  // the holder's, untouched
}

TEST_F(RuntimeStartTest, LockRefusedAndNoTemporaryExitFileEndsWithZeroWithoutTheLock) {
    RUN_WITH_ACCELERATED_CLOCK(10);
    LockHolder holder("velto_lockfile");
    ASSERT_TRUE(holder.locked);
    // A directory in the file's place: the temporary exit cannot be written.
    ASSERT_EQ(mkdir("velto_temporary_exit", 0700), 0);
    pid_t pid = start_primary();
    ASSERT_GT(pid, 0);
    // 5 would mean the start-up went on without the lock.
    EXPECT_EQ(exit_status(pid), 0);
    EXPECT_EQ(errors(),
              " Can't acquire lockfile (-154) - waiting 35s\n"
              " Can't acquire lockfile (-154) - exiting\n"
              " Can't write velto_temporary_exit (-108) - exiting\n");
    EXPECT_TRUE(file_exists("velto_lockfile"));  // the holder's, untouched
    EXPECT_FALSE(file_exists("velto_finish_called"));
}

TEST_F(RuntimeStartTest, LockReleasedDuringTheWaitLetsStartUpGoOn) {
    RUN_WITH_ACCELERATED_CLOCK(10);
    LockHolder holder("velto_lockfile");
    ASSERT_TRUE(holder.locked);
    pid_t pid = start_primary();
    ASSERT_GT(pid, 0);
    double deadline = now_seconds() + 20;
    while (errors().find("waiting 35s") == std::string::npos && now_seconds() < deadline)
        sleep_seconds(0.05);
    holder.release();
    EXPECT_EQ(exit_status(pid), 5);
    EXPECT_FALSE(file_exists("velto_temporary_exit"));
    EXPECT_FALSE(file_exists("velto_lockfile"));  // released and deleted at exit
    EXPECT_EQ(errors(),
              " Can't acquire lockfile (-154) - waiting 35s\n"
              " Can't open init data file - running in standalone mode\n");
}

TEST(RuntimeApiVersionTest, TheProgramFileCarriesTheMarker) {
    FILE* f = fopen("/proc/self/exe", "rb");
    ASSERT_NE(f, nullptr);
    // The file is read in pieces but searched as a whole, so a marker lying across two pieces is
    // still found.
    std::string image;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) image.append(buf, n);
    fclose(f);
    // Put together here, so that this test's own constants do not hold it.
    std::string marker = "API_VERSION_" + std::to_string(7) + ".5.0";
    // The terminating zero is part of the search, so a longer version text that merely begins the
    // same way does not match.
    EXPECT_NE(image.find(marker + '\0'), std::string::npos);
}

}  // namespace
