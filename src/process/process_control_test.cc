#include "process/process_control.h"

#include <gtest/gtest.h>

TEST(PriorityToNice, MapsEachPriorityClass) {
    const struct {
        int priority_class;
        int nice;
    } cases[] = {{1, 19}, {2, 10}, {3, 0}, {4, -10}, {5, -16}, {0, 0}, {6, 0}, {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(priority_to_nice(c.priority_class), c.nice) << c.priority_class;
}
