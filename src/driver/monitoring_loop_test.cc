#include "driver/monitoring_loop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/runtime_state.h"
#include "support/child_process.h"
#include "support/temp_dir_test.h"

namespace {

struct PACING_CASE {
    double duration;
    double sleep;
    double added;
};

// Elapsed time is counted per iteration, not read from the clock: a slow
// iteration adds what it took, one that jumped (or ran backwards) adds a
// second as if it had been on time.
TEST(MonitoringLoopPacingTest, SleepAndElapsedTimePerIterationDuration) {
    const PACING_CASE cases[] = {
        {0.2, 0.8, 1}, {0, 1, 1},  {1, 0, 1},  {5, -4, 5},
        {60, -59, 60}, {90, 1, 1}, {-3, 1, 1}, {0.999, 0.001, 1},
    };
    for (const PACING_CASE& c : cases) {
        SCOPED_TRACE(c.duration);
        EXPECT_DOUBLE_EQ(pacing_sleep(c.duration), c.sleep);
        EXPECT_DOUBLE_EQ(elapsed_increment(c.duration), c.added);
    }
}

class MonitoringLoopTimerFailureTest : public SlotDirTest {};

// The timer thread cannot end the job itself: the loop takes its failure at
// the next iteration and ends as on an exception of its own.
TEST_F(MonitoringLoopTimerFailureTest, ATimerThreadFailureEndsTheJobTemporarily) {
    int status = run_in_child([] {
        if (!freopen("stderr.txt", "w", stderr)) return 1;
        RUNTIME_STATE& s = runtime_state();
        snprintf(s.timer_failure, sizeof(s.timer_failure), "timer thread: std::bad_alloc");
        s.timer_failed = true;
        DRIVER_STATE state;
        monitoring_loop_iteration(state);
        return 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file("velto_temporary_exit"), "86400\nVM job unmanageable, restarting later.\n");
    EXPECT_NE(read_file("stderr.txt")
                  .find("ERROR: Unexpected failure (timer thread: std::bad_alloc), rescheduling "
                        "task for a later time."),
              std::string::npos)
        << read_file("stderr.txt");
}

}  // namespace
