// The worker's sleep with its interval-timer signal held.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>

#include "lib/util/clock.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"

namespace {

// Atomic because the signal handler changes it while the test reads it.
std::atomic<int> ticks{0};

void count_tick(int) {
    ticks++;
}

double monotonic() {
    // Setting the system clock does not move this one, so differences are true durations.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A tick every 10 ms, counted; as the runtime's own, it restarts calls.
class QuietSleepTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ticks = 0;
        struct sigaction sa = {};
        sa.sa_handler = count_tick;
        sa.sa_flags = SA_RESTART;
        sigaction(SIGALRM, &sa, &previous_action);
        // Interval first, then the first expiry, both in microseconds: 10000 is 10 ms.
        itimerval every = {{0, 10000}, {0, 10000}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    void TearDown() override {
        // The timer stops before the old action returns; a tick under SIGALRM's default action
        // would end the process.
        itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &previous_action, nullptr);
        runtime_state().act_on_requests = 0;
    }
    struct sigaction previous_action = {};
};

TEST_F(QuietSleepTest, TicksDuringTheSleepAreHandledOnceAtItsEnd) {
    double start = monotonic();
    sleep_quietly(0.3);
    double slept = monotonic() - start;
    int after = ticks;
    EXPECT_GE(slept, 0.28);
    // Thirty ticks came; held, they are one pending signal.
    EXPECT_GE(after, 1);
    // Two, as a tick can also land just before the mask is set or after it is lifted.
    EXPECT_LE(after, 2);
    // And the signal is no longer held.
    sleep_seconds(0.2);
    EXPECT_GT(ticks, after + 5);
}

TEST_F(QuietSleepTest, AJobThatLetsTheRuntimeActIsInterruptedAsBefore) {
    runtime_state().act_on_requests = 1;
    sleep_quietly(0.3);
    // About thirty are due; ten leaves room for a slow machine.
    EXPECT_GT(ticks, 10);
}

TEST_F(QuietSleepTest, AMaskThatHeldTheSignalAlreadyIsKept) {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    sleep_quietly(0.05);
    sigset_t now;
    // With a null set this only reads the mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    EXPECT_TRUE(sigismember(&now, SIGALRM));
    EXPECT_EQ(ticks, 0);
    pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
    // Unblocking delivers the one pending signal before the call returns.
    EXPECT_EQ(ticks, 1);
}

}  // namespace
