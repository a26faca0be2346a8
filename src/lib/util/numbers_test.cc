#include "lib/util/numbers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "lib/util/clock.h"

namespace {

constexpr double DAY = 86400;

TEST(Numbers, IsFinite) {
    const struct {
        double x;
        bool finite;
    } cases[] = {
        {0, true},
        {-1.5, true},
        {DBL_MAX, true},
        {DBL_MIN / 2, true},
        {std::numeric_limits<double>::infinity(), false},
        {-std::numeric_limits<double>::infinity(), false},
        {std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_finite(c.x), c.finite) << c.x;
}

TEST(Numbers, DayStartIsTheStartOfTheUtcDay) {
    EXPECT_EQ(day_start(0), 0);
    EXPECT_EQ(day_start(3 * DAY), 3 * DAY);
    EXPECT_EQ(day_start(3 * DAY + 1), 3 * DAY);
    EXPECT_DOUBLE_EQ(day_start(19000 * DAY + 86399.75), 19000 * DAY);
}

TEST(Numbers, ProcessCpuTimeGrowsWhileBusy) {
    double start = -1;
    ASSERT_EQ(process_cpu_time(start), 0);
    EXPECT_GE(start, 0);
    // Spin until the CPU time moves; the wall-clock deadline only stops a
    // broken clock from hanging the test.
    double now = start;
    volatile double sink = 0;
    const double deadline = now_seconds() + 20;
    while (now <= start && now_seconds() < deadline) {
        for (int i = 0; i < 1000000; i++) sink = sink + sqrt(i);
        ASSERT_EQ(process_cpu_time(now), 0);
    }
    EXPECT_GT(now, start);
}

struct AverageCase {
    const char* name;
    double now, work_start, work, half_life, avg, avg_time;
    double want_avg;
};

TEST(Numbers, UpdateAverage) {
    const double t0 = 1.6e9;
    const AverageCase cases[] = {
        // First sample: the rate of work over the time since work began.
        {"first sample", t0 + DAY, t0, 100, DAY, 0, 0, 100},
        {"first sample, half a day", t0 + DAY / 2, t0, 100, DAY, 0, 0, 200},
        {"first sample, no work", t0 + DAY, t0, 0, DAY, 7, 0, 7},
        // One half-life later the old average has halved.
        {"decay only", t0 + DAY, t0, 0, DAY, 100, t0, 50},
        {"decay and work", t0 + DAY, t0, 10, DAY, 0, t0, 5},
        {"two half-lives", t0 + 2 * DAY, t0, 0, DAY, 100, t0, 25},
        // A clock that went back counts as no time: only the limit term.
        {"clock went back", t0, t0, 10, DAY, 100, t0 + 50, 100 + 10 * M_LN2},
        // Too little time for the decay to show: the limit term.
        {"same moment", t0, t0, 10, 2 * DAY, 100, t0, 100 + 10 * M_LN2 / 2},
    };
    for (const AverageCase& c : cases) {
        double avg = c.avg, avg_time = c.avg_time;
        update_average(c.now, c.work_start, c.work, c.half_life, avg, avg_time);
        EXPECT_NEAR(avg, c.want_avg, 1e-6) << c.name;
        EXPECT_EQ(avg_time, c.now) << c.name;
    }
}

TEST(Numbers, RandomGaussianHasUnitNormalMoments) {
    srand(20240601);
    const int n = 200000;
    double sum = 0, sum_sq = 0;
    int beyond_two = 0;
    for (int i = 0; i < n; i++) {
        const double x = random_gaussian();
        ASSERT_TRUE(is_finite(x));
        sum += x;
        sum_sq += x * x;
        if (fabs(x) > 2) beyond_two++;
    }
    const double mean = sum / n;
    const double variance = sum_sq / n - mean * mean;
    EXPECT_NEAR(mean, 0, 0.02);
    EXPECT_NEAR(variance, 1, 0.03);
    // About 4.55% of a standard normal lies beyond two deviations.
    EXPECT_NEAR(static_cast<double>(beyond_two) / n, 0.0455, 0.005);
}

TEST(Numbers, RandomGaussianReturnsPairs) {
    // Another test in this process may have left a kept value behind, so
    // the checks hold whether or not the first call returns an old value.
    // Two calls always cost exactly two rand() draws when pairs are kept.
    srand(7);
    const double g[3] = {random_gaussian(), random_gaussian(), random_gaussian()};
    srand(7);
    const double u1 = rand() / 2147483647.0;
    const double u2 = rand() / 2147483647.0;
    const double r = sqrt(-2 * log(u1));
    const double c = r * cos(2 * M_PI * u2), s = r * sin(2 * M_PI * u2);
    const bool at_first = g[0] == c && g[1] == s;
    const bool at_second = g[1] == c && g[2] == s;
    EXPECT_TRUE(at_first || at_second) << g[0] << " " << g[1] << " " << g[2];

    srand(7);
    random_gaussian();
    random_gaussian();
    const int next = rand();
    srand(7);
    rand();
    rand();
    EXPECT_EQ(rand(), next);
}

}  // namespace
