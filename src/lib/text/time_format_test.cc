/*
 * Checks the time, duration and size texts against literal strings, mostly at the values where a
 * form, unit or digit changes. Tests that print dates depend on the process-wide TZ variable, so
 * the fixture sets it to UTC before each of its tests and two of them switch it midway. The size
 * tests use no clock or zone and do without the fixture.
 */
#include "lib/text/time_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// 05-Mar-2014 17:03:11 UTC.
constexpr double KNOWN = 1394038991;

// Pins the time zone so that the expected dates do not depend on the machine. No teardown is
// needed between these tests, because SetUp puts UTC back after a test that chose another zone.
class TimeFormat : public ::testing::Test {
  protected:
    void SetUp() override { set_tz("UTC"); }
    static void set_tz(const char* tz) {
        setenv("TZ", tz, 1);
        // localtime_r need not look at TZ by itself, so a changed variable counts for certain only
        // after tzset.
        tzset();
    }
};

}  // namespace

TEST_F(TimeFormat, TimeToStringZeroIsDashes) {
    EXPECT_STREQ(time_to_string(0), "---");
}

TEST_F(TimeFormat, TimeToStringUsesLocalTimeAndWholeSeconds) {
    EXPECT_STREQ(time_to_string(KNOWN), "05-Mar-2014 17:03:11");
    // The fraction is cut, not rounded, so .999 stays in the same second.
    EXPECT_STREQ(time_to_string(KNOWN + 0.999), "05-Mar-2014 17:03:11");
    EXPECT_STREQ(time_to_string(1), "01-Jan-1970 00:00:01");
    // EST5 is five hours behind UTC with no daylight saving rule, so 17:03:11 becomes 12:03:11.
    set_tz("EST5");
    EXPECT_STREQ(time_to_string(KNOWN), "05-Mar-2014 12:03:11");
}

TEST_F(TimeFormat, PreciseTimeToStringTruncatesTenThousandths) {
    struct Case {
        double t;
        const char* want;
    } cases[] = {
        {KNOWN, "2014-03-05 17:03:11.0000"},
        {KNOWN + 0.25, "2014-03-05 17:03:11.2500"},
        {KNOWN + 0.99999, "2014-03-05 17:03:11.9999"},
        // The fraction never rounds up into "10000" nor into the next second.
        {std::nextafter(1.0, 0.0), "1970-01-01 00:00:00.9999"},
        {1.0, "1970-01-01 00:00:01.0000"},
        {1.00005, "1970-01-01 00:00:01.0000"},
    };
    // The time is streamed into the message to tell which row failed.
    for (const Case& c : cases) EXPECT_STREQ(precise_time_to_string(c.t), c.want) << c.t;
}

// A time no time_t can hold reads as the epoch rather than as garbage.
TEST_F(TimeFormat, TimesOutOfRangeReadAsTheEpoch) {
    // NaN compares unequal to 0, so time_to_string gives the epoch's date for it and not the
    // dashes.
    for (double t : {double(NAN), double(INFINITY), 1e30, -1e30}) {
        SCOPED_TRACE(t);
        EXPECT_STREQ(time_to_string(t), "01-Jan-1970 00:00:00");
        EXPECT_STREQ(precise_time_to_string(t), "1970-01-01 00:00:00.0000");
        // 32 bytes is the size compact_time_string assumes for its output.
        char out[32];
        compact_time_string(t, out);
        EXPECT_STREQ(out, "19700101000000");
    }
}

TEST_F(TimeFormat, PreciseTimeToStringFollowsTimeZone) {
    set_tz("EST5");
    EXPECT_STREQ(precise_time_to_string(KNOWN + 0.5), "2014-03-05 12:03:11.5000");
}

TEST_F(TimeFormat, CompactTimeStringIsFourteenDigits) {
    char out[32];
    compact_time_string(KNOWN, out);
    EXPECT_STREQ(out, "20140305170311");
    // Zero is an ordinary time here, unlike in time_to_string.
    compact_time_string(0, out);
    EXPECT_STREQ(out, "19700101000000");
}

// The rows cover truncation (59.999 keeps 99 hundredths), products that fall just short of a whole
// hundredth (0.29), hours past a day (25h) and negative input, which counts as 0.
TEST_F(TimeFormat, SecondsToHmsf) {
    struct Case {
        double secs;
        const char* want;
    } cases[] = {
        {0, "0h00m00s00"},          {3661.25, "1h01m01s25"}, {59.999, "0h00m59s99"},
        {0.29, "0h00m00s29"},       {1.29, "0h00m01s29"},    {90061.5, "25h01m01s50"},
        {359999.99, "99h59m59s99"}, {-5, "0h00m00s00"},
    };
    for (const Case& c : cases) {
        char out[64];
        seconds_to_hmsf(c.secs, out);
        EXPECT_STREQ(out, c.want) << c.secs;
    }
}

// The values come in pairs on both sides of each change of form: 59 and 60, 3599 and 3600, 86399
// and 86400. The last row fills every field to its maximum below the days.
TEST_F(TimeFormat, ElapsedToString) {
    struct Case {
        double secs;
        const char* want;
    } cases[] = {
        {0, "00:00:00"},
        {59, "00:00:59"},
        {59.9, "00:00:59"},
        {60, "00:01:00"},
        {3599, "00:59:59"},
        {3600, "01:00:00"},
        {86399, "23:59:59"},
        {86400, "1 days 00:00:00"},
        {90061, "1 days 01:01:01"},
        {10 * 86400 + 23 * 3600 + 59 * 60 + 59, "10 days 23:59:59"},
    };
    for (const Case& c : cases) EXPECT_EQ(elapsed_to_string(c.secs), c.want) << c.secs;
}

// With a total of 0 the unit follows done, so 1023 stays in bytes and 1024 becomes 1.00 KB. With a
// total, done has no say: 1 MB of 1 TB shows 0.00.
TEST(FormatSize, UnitChosenByTotalOrByDoneAlone) {
    const double kb = 1024, mb = kb * 1024, gb = mb * 1024, tb = gb * 1024;
    struct Case {
        double done;
        double total;
        const char* want;
    } cases[] = {
        {512, 2048, "0.50/2.00 KB"},      {3 * gb, 0, "3.00 GB"},        {100, 0, "100 bytes"},
        {1023, 0, "1023 bytes"},          {1024, 0, "1.00 KB"},          {5 * mb, 0, "5.00 MB"},
        {1.5 * tb, 0, "1.50 TB"},         {100, 1000, "100/1000 bytes"}, {mb, tb, "0.00/1.00 TB"},
        {2 * gb, 4 * gb, "2.00/4.00 GB"}, {mb / 2, mb, "0.50/1.00 MB"},  {0, 0, "0 bytes"},
    };
    for (const Case& c : cases) {
        char out[64];
        format_size(c.done, c.total, out, sizeof(out));
        EXPECT_STREQ(out, c.want) << c.done << " of " << c.total;
    }
}

TEST(FormatSize, CutToLength) {
    char out[8] = "ZZZZZZZ";
    // Five bytes hold four characters and the NUL, so "0.50/2.00 KB" is cut to "0.50".
    format_size(512, 2048, out, 5);
    EXPECT_STREQ(out, "0.50");
    // The byte just past the given length must keep its old value.
    EXPECT_EQ(out[5], 'Z');
    // A length of 0 leaves no room even for a NUL, so the earlier text stays.
    format_size(512, 2048, out, 0);
    EXPECT_STREQ(out, "0.50");
}
