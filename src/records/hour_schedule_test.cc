#include "records/hour_schedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

namespace {

struct SpanCase {
    double start, end, hour;
    bool suspended;
};

TEST(HourSpan, TellsWhetherAnHourIsOutsideTheWindow) {
    // The end hour is treated differently by the two kinds of window: 8-17 still allows 17, while
    // 22-6 already suspends at 6. The start hour is allowed in both.
    const SpanCase cases[] = {
        {0, 0, 3, false},     {5, 5, 12, false},      {0, 24, 0, false},    {0, 24, 23.9, false},
        {24, 0, 0, true},     {24, 0, 12, true},      {24, 0, 23.99, true}, {8, 17, 7.99, true},
        {8, 17, 8, false},    {8, 17, 12, false},     {8, 17, 17, false},   {8, 17, 17.01, true},
        {22, 6, 23, false},   {22, 6, 3, false},      {22, 6, 6, true},     {22, 6, 12, true},
        {22, 6, 21.99, true}, {22.5, 6, 22.5, false},
    };
    for (const SpanCase& c : cases) {
        HOUR_SPAN span;
        span.start_hour = c.start;
        span.end_hour = c.end;
        EXPECT_EQ(span.suspended(c.hour), c.suspended)
            << c.start << "-" << c.end << " at " << c.hour;
    }
}

TEST(HourSchedule, UsesADaysOwnSpanOnlyOnThatDay) {
    HOUR_SCHEDULE s;
    s.start_hour = 8;
    s.end_hour = 17;
    s.set_day(2, 20, 4);

    EXPECT_TRUE(s.day_present(2));
    EXPECT_FALSE(s.day_present(1));
    EXPECT_FALSE(s.suspended(1, 12));
    EXPECT_TRUE(s.suspended(1, 21));
    EXPECT_TRUE(s.suspended(2, 12));
    EXPECT_FALSE(s.suspended(2, 21));

    HOUR_SPAN base = s.span_for(1);
    EXPECT_FALSE(base.present);
    EXPECT_EQ(base.start_hour, 8);
    EXPECT_EQ(base.end_hour, 17);

    // Removing the exception brings the base span back, so 12 on day 2 falls within 8-17 again.
    s.clear_day(2);
    EXPECT_FALSE(s.day_present(2));
    EXPECT_FALSE(s.suspended(2, 12));
}

TEST(HourSchedule, IgnoresDaysOutsideTheWeek) {
    HOUR_SCHEDULE s;
    s.set_day(7, 1, 2);
    s.set_day(-1, 1, 2);
    s.clear_day(9);
    for (int day = 0; day < 7; day++) EXPECT_FALSE(s.day_present(day)) << day;
    EXPECT_FALSE(s.day_present(7));
    EXPECT_FALSE(s.day_present(-1));
    // Day 7 has no span of its own and falls back to the base, 0-0, which allows the whole day.
    EXPECT_FALSE(s.suspended(7, 12));
}

TEST(HourSchedule, ClearRestoresTheWholeDay) {
    HOUR_SCHEDULE s;
    s.start_hour = 24;
    s.end_hour = 0;
    s.set_day(0, 1, 2);
    s.clear();
    EXPECT_EQ(s.start_hour, 0);
    EXPECT_EQ(s.end_hour, 0);
    EXPECT_FALSE(s.day_present(0));
    EXPECT_FALSE(s.suspended(0, 12));
}

// A local moment on a known weekday: 1 March 2023, a Wednesday.
double local_time(int hour, int minute) {
    struct tm t = {};
    t.tm_year = 2023 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 1;
    t.tm_hour = hour;
    t.tm_min = minute;
    // Lets mktime work out whether daylight saving time applies.
    t.tm_isdst = -1;
    return (double)mktime(&t);
}

TEST(HourSchedule, SuspendedAtReadsLocalWeekdayAndHour) {
    HOUR_SCHEDULE s;
    s.start_hour = 0;
    s.end_hour = 24;
    // The base allows the whole day, so only this exception can suspend. 10.5 means 10:30: 10:29
    // is hour 10.48 and allowed, 10:31 is 10.52 and suspended.
    s.set_day(3, 9, 10.5);  // Wednesday

    EXPECT_TRUE(s.suspended_at(local_time(8, 59)));
    EXPECT_FALSE(s.suspended_at(local_time(9, 0)));
    EXPECT_FALSE(s.suspended_at(local_time(10, 29)));
    EXPECT_TRUE(s.suspended_at(local_time(10, 31)));

    s.clear_day(3);
    s.set_day(4, 9, 10.5);
    EXPECT_FALSE(s.suspended_at(local_time(8, 59)));
}

}  // namespace

TEST(HourSchedule, MomentsNoClockCanHoldAreNeverSuspended) {
    HOUR_SCHEDULE never;
    never.start_hour = 24;
    never.end_hour = 0;
    EXPECT_TRUE(never.suspended_at(0));
    for (double when : {(double)NAN, (double)INFINITY, -(double)INFINITY, 1e300})
        EXPECT_FALSE(never.suspended_at(when));
}
