/*
 * Runs the real clock and sleep functions and compares elapsed wall-clock time with bounds loose
 * enough for a busy machine.
 */
#include "lib/util/clock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <ctime>

namespace {

// Written by the signal handler and read by the test, hence the volatile sig_atomic_t.
volatile sig_atomic_t alarms = 0;
void count_alarm(int) {
    alarms = alarms + 1;
}

TEST(Clock, NowSecondsFollowsTheSystemClock) {
    const double before = static_cast<double>(time(nullptr));
    const double now = now_seconds();
    EXPECT_GE(now, before);
    // time() drops the fraction, so now may already be almost a second ahead.
    EXPECT_LT(now, before + 2);
}

TEST(Clock, SleepZeroOrLessReturnsAtOnce) {
    const double t0 = now_seconds();
    sleep_seconds(0);
    sleep_seconds(-5);
    EXPECT_LT(now_seconds() - t0, 0.05);
}

TEST(Clock, SleepBelowOneSecond) {
    const double t0 = now_seconds();
    sleep_seconds(0.05);
    const double slept = now_seconds() - t0;
    // 50 ms less the 10 ms a sleep may end early, less 1 ms of slack.
    EXPECT_GE(slept, 0.039);
    EXPECT_LT(slept, 0.5);
}

// sleep() and usleep() return early on a signal; the sleep must go on.
TEST(Clock, SleepSurvivesSignals) {
    struct sigaction sa = {};
    struct sigaction old = {};
    sa.sa_handler = count_alarm;  // no SA_RESTART: the signal interrupts sleep()
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(0, sigaction(SIGALRM, &sa, &old));
    alarms = 0;
    // Fires every 300 ms, about eight times during the 2.5 s sleep.
    struct itimerval every = {{0, 300000}, {0, 300000}};
    ASSERT_EQ(0, setitimer(ITIMER_REAL, &every, nullptr));

    const double t0 = now_seconds();
    sleep_seconds(2.5);
    const double slept = now_seconds() - t0;

    struct itimerval off = {};
    // The timer stops before the old handler returns, since SIGALRM's default action ends the
    // process.
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_GE(alarms, 3);
    EXPECT_GE(slept, 2.48);
    EXPECT_LT(slept, 3.5);
}

}  // namespace
