/*
 * Checks how day_prefs elements turn into per-day spans of the CPU and network schedules. Most
 * tests go through the whole preferences element, so they also show that the reader is left in the
 * right place for what follows a day. One calls parse_day directly, because parse_override
 * discards its result. Bad days, cut input and unknown elements are covered along with the plain
 * case.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/text/error_codes.h"
#include "lib/xml/xml_test_util.h"
#include "records/global_prefs.h"

namespace {

// The empty host venue means that no venue is ever chosen, and the mask is dropped because these
// tests look only at the stored values.
int parse(const std::string& body, GLOBAL_PREFS& prefs) {
    XML_INPUT in("<global_preferences>\n" + body + "\n</global_preferences>\n");
    PREFS_READ_MASK mask;
    bool found = false;
    return prefs.parse(in.reader, "", found, mask);
}

// True when at least one of the seven days has its own span, so a test can show that a bad day
// didn't land on some other index.
bool any_day(const HOUR_SCHEDULE& s) {
    for (int day = 0; day < 7; day++) {
        if (s.day_present(day)) return true;
    }
    return false;
}

// Day 1 gives only CPU hours, day 3 only network hours and day 6 a single hour, which shows that
// each schedule gets a span only when one of its own hours was given.
TEST(GlobalPrefsDay, SetsCpuAndNetSpansOfTheirDays) {
    GLOBAL_PREFS prefs;
    ASSERT_EQ(parse("<day_prefs>\n"
                    "   <day_of_week>1</day_of_week>\n"
                    "   <start_hour>8</start_hour>\n"
                    "   <end_hour>17.5</end_hour>\n"
                    "</day_prefs>\n"
                    "<day_prefs>\n"
                    "   <day_of_week>3</day_of_week>\n"
                    "   <net_start_hour>1</net_start_hour>\n"
                    "   <net_end_hour>2.5</net_end_hour>\n"
                    "</day_prefs>\n"
                    "<day_prefs><day_of_week>6</day_of_week><end_hour>4</end_hour></day_prefs>\n"
                    "<start_hour>9</start_hour>",
                    prefs),
              0);
    EXPECT_TRUE(prefs.cpu_times.day_present(1));
    EXPECT_EQ(prefs.cpu_times.days[1].start_hour, 8);
    EXPECT_EQ(prefs.cpu_times.days[1].end_hour, 17.5);
    EXPECT_FALSE(prefs.net_times.day_present(1));

    EXPECT_TRUE(prefs.net_times.day_present(3));
    EXPECT_EQ(prefs.net_times.days[3].start_hour, 1);
    EXPECT_EQ(prefs.net_times.days[3].end_hour, 2.5);
    EXPECT_FALSE(prefs.cpu_times.day_present(3));

    // An hour not given is 0.
    EXPECT_TRUE(prefs.cpu_times.day_present(6));
    EXPECT_EQ(prefs.cpu_times.days[6].start_hour, 0);
    EXPECT_EQ(prefs.cpu_times.days[6].end_hour, 4);

    // Hours inside a day do not touch the base span.
    EXPECT_EQ(prefs.cpu_times.start_hour, 9);
    EXPECT_EQ(prefs.cpu_times.end_hour, 0);
}

// The days are one past the end, one below the start, and not given at all, which parse_day treats
// like -1.
TEST(GlobalPrefsDay, ADayOutsideTheWeekSetsNothing) {
    const char* days[] = {
        "<day_prefs><day_of_week>7</day_of_week><start_hour>1</start_hour></day_prefs>",
        "<day_prefs><day_of_week>-1</day_of_week><net_end_hour>1</net_end_hour></day_prefs>",
        "<day_prefs><start_hour>1</start_hour><net_end_hour>2</net_end_hour></day_prefs>",
    };
    for (const char* day : days) {
        GLOBAL_PREFS prefs;
        // The bad day doesn't fail the whole read. max_cpus comes after it and is still stored,
        // because parse_day checks the day only once it has read up to the end tag.
        EXPECT_EQ(parse(std::string(day) + "<max_cpus>2</max_cpus>", prefs), 0) << day;
        EXPECT_FALSE(any_day(prefs.cpu_times)) << day;
        EXPECT_FALSE(any_day(prefs.net_times)) << day;
        EXPECT_EQ(prefs.max_cpus, 2) << day;
    }
}

// The first case is valid but gives no hours, so it succeeds and still sets no span. The last one
// has a good day and an hour but no end tag: the hour was held in a local and never reaches the
// schedule.
TEST(GlobalPrefsDay, ParseDayReportsABadDayOrACutElement) {
    struct {
        const char* xml;
        int retval;
    } cases[] = {
        {"<day_prefs><day_of_week>0</day_of_week></day_prefs>", 0},
        {"<day_prefs><day_of_week>7</day_of_week></day_prefs>", ERR_XML_PARSE},
        {"<day_prefs><start_hour>3</start_hour></day_prefs>", ERR_XML_PARSE},
        {"<day_prefs><day_of_week>2</day_of_week><start_hour>3</start_hour>", ERR_XML_PARSE},
    };
    for (const auto& c : cases) {
        XML_INPUT in(c.xml);
        // parse_day expects the day_prefs start tag to have been read already.
        ASSERT_TRUE(in.start());
        GLOBAL_PREFS prefs;
        EXPECT_EQ(prefs.parse_day(in.reader), c.retval) << c.xml;
        EXPECT_FALSE(any_day(prefs.cpu_times)) << c.xml;
    }
}

// The start_hour of 5 sits inside the unknown element and must be skipped with it; if it were
// taken for the day's own, the start would be 5 and not 0.
TEST(GlobalPrefsDay, UnknownElementIsReportedAndSkipped) {
    GLOBAL_PREFS prefs;
    testing::internal::CaptureStderr();
    int retval = parse(
        "<day_prefs><day_of_week>2</day_of_week><colour><start_hour>5</start_hour></colour>"
        "<end_hour>6</end_hour></day_prefs>",
        prefs);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(retval, 0);
    // Searched for rather than compared whole, since the message has more text in front of this
    // part.
    EXPECT_NE(err.find(": Unrecognized XML tag '<colour>' in GLOBAL_PREFS::parse_day; skipping\n"),
              std::string::npos)
        << err;
    ASSERT_TRUE(prefs.cpu_times.day_present(2));
    EXPECT_EQ(prefs.cpu_times.days[2].start_hour, 0);
    EXPECT_EQ(prefs.cpu_times.days[2].end_hour, 6);
}

}  // namespace
