#include "driver/monitoring_loop.h"

#include <gtest/gtest.h>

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

}  // namespace
