#include "lib/util/checked_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/log_capture.h"

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

struct NumberCase {
    double value;
    double expected;
    const char* log;  // nullptr: no log line
};

}  // namespace

TEST(CheckedNumber, RefusedValuesFallBackWithALogLine) {
    const NumberCase cases[] = {
        {NaN, 300, "checkpoint_period nan is out of range (0 to 2.14748e+09); using 300"},
        {INF, 300, "checkpoint_period inf is out of range (0 to 2.14748e+09); using 300"},
        {-INF, 300, "checkpoint_period -inf is out of range (0 to 2.14748e+09); using 300"},
        {1e308, 300, "checkpoint_period 1e+308 is out of range (0 to 2.14748e+09); using 300"},
        {1e10, 300, "checkpoint_period 1e+10 is out of range (0 to 2.14748e+09); using 300"},
        {-1, 300, "checkpoint_period -1 is out of range (0 to 2.14748e+09); using 300"},
        {0, 0, nullptr},
        {900.5, 900.5, nullptr},
        {MAX_INT_SECONDS, MAX_INT_SECONDS, nullptr},
    };
    for (const NumberCase& c : cases) {
        double got = 0;
        auto logs = log_texts(
            [&] { got = checked_number("checkpoint_period", c.value, 0, MAX_INT_SECONDS, 300); });
        EXPECT_EQ(got, c.expected) << c.value;
        if (c.log) {
            ASSERT_EQ(logs.size(), 1u) << c.value;
            EXPECT_EQ(logs[0], c.log);
        } else {
            EXPECT_TRUE(logs.empty()) << c.value;
        }
    }
}

TEST(CheckedNumber, PortsOutsideTheirRangeFallBack) {
    auto logs = log_texts([] { EXPECT_EQ(checked_int("webapi_port", 70000, 0, 65535, 0), 0); });
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "webapi_port 70000 is out of range (0 to 65535); using 0");
    EXPECT_EQ(checked_int("webapi_port", 65535, 0, 65535, 0), 65535);
    EXPECT_EQ(checked_int("webapi_port", -1, 0, 65535, 0), 0);
}

TEST(SaturatedInt, NeverLeavesIntRange) {
    EXPECT_EQ(saturated_int(NaN), 0);
    EXPECT_EQ(saturated_int(INF), INT_MAX);
    EXPECT_EQ(saturated_int(-INF), INT_MIN);
    EXPECT_EQ(saturated_int(1e308), INT_MAX);
    EXPECT_EQ(saturated_int(-1e308), INT_MIN);
    EXPECT_EQ(saturated_int(1e10), INT_MAX);
    EXPECT_EQ(saturated_int(2147483647.0), INT_MAX);
    EXPECT_EQ(saturated_int(-2.9), -2);
    EXPECT_EQ(saturated_int(4.9), 4);
}
