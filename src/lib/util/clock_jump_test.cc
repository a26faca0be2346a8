// The wall clock set back while a sleep runs. A binary of its own, because it
// replaces gettimeofday for everything linked into it.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>

#include "lib/util/clock.h"

namespace {

std::atomic<long> clock_offset_seconds{0};
// Calls still to answer with the true time before the clock goes back.
std::atomic<int> calls_before_jump{-1};

double monotonic() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

// The system clock as this binary sees it: one hour earlier once the armed
// number of calls has been answered.
extern "C" int gettimeofday(struct timeval* tv, void*) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (calls_before_jump >= 0 && calls_before_jump-- == 0) clock_offset_seconds = 3600;
    tv->tv_sec = ts.tv_sec - clock_offset_seconds;
    tv->tv_usec = ts.tv_nsec / 1000;
    return 0;
}

TEST(ClockJumpTest, SleepLastsItsTimeWhenTheClockIsSetBack) {
    double before = now_seconds();
    // Whatever the sleep reads first is the true time, then the clock jumps.
    calls_before_jump = 1;
    double start = monotonic();
    sleep_seconds(0.3);
    double slept = monotonic() - start;
    EXPECT_GE(slept, 0.28);
    EXPECT_LT(slept, 30);  // not the hour the clock went back
    calls_before_jump = 0;
    EXPECT_LT(now_seconds(), before - 3000);  // the clock did go back
}
