/*
 * Compares whole progress lines with their expected text, so the bar, percentage, clocks and
 * spacing are checked together.
 */
#include "progress.h"

#include <gtest/gtest.h>

TEST(RunnerProgressTest, LineShowsBarCpuElapsedAndState) {
    struct CASE {
        double fraction, cpu, elapsed;
        const char* state;
        const char* line;
    };
    // 0.3 fills 9 of the 30 cells and 65.9 s is cut to 1:05, not rounded. The last row goes past
    // both limits: 1.7 shows as 100.0% and -3 s as 0:00:00.
    const CASE cases[] = {
        {-1, 0, 0, "running",
         "[..............................]   --.-%  cpu 0:00:00  elapsed 0:00:00  running"},
        {0.3, 65.9, 130, "suspended",
         "[#########.....................]  30.0%  cpu 0:01:05  elapsed 0:02:10  suspended"},
        {1, 3725, 86399, "running",
         "[##############################] 100.0%  cpu 1:02:05  elapsed 23:59:59  running"},
        {1.7, -3, 5, "quit requested",
         "[##############################] 100.0%  cpu 0:00:00  elapsed 0:00:05  quit requested"},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(progress_line(c.fraction, c.cpu, c.elapsed, c.state), c.line);
    }
}
