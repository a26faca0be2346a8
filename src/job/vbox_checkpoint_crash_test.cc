// The checkpoint is state that must survive the wrapper being killed or the
// machine stopping at any moment: whoever reads vbox_checkpoint.xml finds a
// complete file, old or new, never an empty or half-written one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "job/atomic_file.h"
#include "job/vbox_checkpoint.h"
#include "support/temp_dir_test.h"

namespace {

// Every checkpoint the writer below produces satisfies these relations, so a
// parse that mixes two files or reads a cut one shows.
// The ports stay real ports however long the writer runs.
void write_numbered(VBOX_CHECKPOINT& cp, int i) {
    cp.webapi_port = 1 + i % 60000;
    cp.remote_desktop_port = 65535 - i % 60000;
    cp.update(i + 0.5, i * 2.0);
}

// The number write_numbered wrote the checkpoint with.
int number_of(const VBOX_CHECKPOINT& cp) {
    return static_cast<int>(cp.elapsed_time);
}

::testing::AssertionResult consistent(const VBOX_CHECKPOINT& cp) {
    int i = number_of(cp);
    if (cp.elapsed_time == i + 0.5 && cp.cpu_time == i * 2.0 && cp.webapi_port == 1 + i % 60000 &&
        cp.remote_desktop_port == 65535 - i % 60000)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "elapsed " << cp.elapsed_time << " cpu " << cp.cpu_time << " ports " << cp.webapi_port
           << " " << cp.remote_desktop_port;
}

// A child that rewrites the checkpoint with increasing numbers until it is
// killed; its log lines go nowhere. Returns once the child has written its
// first checkpoint, so that a kill lands among writes, not before them.
pid_t start_writer(int first) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        if (!freopen("/dev/null", "w", stderr)) _exit(2);
        VBOX_CHECKPOINT cp;
        write_numbered(cp, first);
        if (write(ready[1], "x", 1) != 1) _exit(3);
        for (int i = first + 1;; i++) write_numbered(cp, i);
    }
    close(ready[1]);
    char c;
    while (pid > 0 && read(ready[0], &c, 1) < 0 && errno == EINTR) {
    }
    close(ready[0]);
    return pid;
}

void stop(pid_t pid) {
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
}

class VboxCheckpointCrash : public SlotDirTest {};

TEST_F(VboxCheckpointCrash, ConcurrentReaderNeverSeesAPartialFile) {
    VBOX_CHECKPOINT cp;
    write_numbered(cp, 1);
    pid_t writer = start_writer(2);
    ASSERT_GT(writer, 0);
    int last = 0;
    int changes = 0;
    // At least 500 parses, and on until the reader has seen the writer move
    // on a few times, so that the two really raced.
    for (int n = 0; n < 500 || (changes < 5 && n < 10000000); n++) {
        VBOX_CHECKPOINT seen;
        int retval = seen.parse();
        if (retval != 0 || !consistent(seen)) {
            stop(writer);
            FAIL() << "parse " << n << " gave " << retval << ": " << consistent(seen).message();
        }
        EXPECT_GE(number_of(seen), last) << "a parse saw an older checkpoint";
        if (number_of(seen) != last) changes++;
        last = number_of(seen);
    }
    stop(writer);
    EXPECT_GE(changes, 5);
}

TEST_F(VboxCheckpointCrash, WriterKilledAtAnyMomentLeavesACompleteFile) {
    VBOX_CHECKPOINT cp;
    write_numbered(cp, 1);
    srand(static_cast<unsigned>(getpid()));
    int last = 1;
    for (int round = 0; round < 40; round++) {
        pid_t writer = start_writer(last + 1);
        ASSERT_GT(writer, 0);
        usleep(static_cast<useconds_t>(rand() % 3000));
        stop(writer);

        VBOX_CHECKPOINT seen;
        ASSERT_EQ(seen.parse(), 0) << "round " << round;
        ASSERT_TRUE(consistent(seen)) << "round " << round;
        ASSERT_GT(number_of(seen), last) << "round " << round;
        last = number_of(seen);
    }
    // The next writer starts over whatever temporary file a killed one left.
    write_numbered(cp, last + 1);
    VBOX_CHECKPOINT seen;
    ASSERT_EQ(seen.parse(), 0);
    EXPECT_EQ(number_of(seen), last + 1);
    struct stat st;
    EXPECT_NE(lstat(atomic_temp_name("vbox_checkpoint.xml").c_str(), &st), 0);
}

}  // namespace
