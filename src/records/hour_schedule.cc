// Daily time windows: which hours of which weekday lie outside the window.
#include "records/hour_schedule.h"

#include <ctime>
#include <limits>

bool HOUR_SPAN::suspended(double hour) const {
    // 0-24 needs no case of its own: no hour lies below 0 or above 24.
    if (start_hour == end_hour) return false;
    if (start_hour < end_hour) return hour < start_hour || hour > end_hour;
    return end_hour <= hour && hour < start_hour;
}

void HOUR_SCHEDULE::clear() {
    start_hour = 0;
    end_hour = 0;
    for (HOUR_SPAN& d : days) d = HOUR_SPAN();
}

void HOUR_SCHEDULE::set_day(int day, double start, double end) {
    if (day < 0 || day > 6) return;
    days[day].present = true;
    days[day].start_hour = start;
    days[day].end_hour = end;
}

void HOUR_SCHEDULE::clear_day(int day) {
    if (day < 0 || day > 6) return;
    days[day].present = false;
}

bool HOUR_SCHEDULE::day_present(int day) const {
    return day >= 0 && day <= 6 && days[day].present;
}

HOUR_SPAN HOUR_SCHEDULE::span_for(int day) const {
    if (day_present(day)) return days[day];
    HOUR_SPAN base;
    base.start_hour = start_hour;
    base.end_hour = end_hour;
    return base;
}

bool HOUR_SCHEDULE::suspended(int day, double hour) const {
    return span_for(day).suspended(hour);
}

bool HOUR_SCHEDULE::suspended_at(double when) const {
    // A time no time_t can hold has no local hour.
    if (!(when >= (double)std::numeric_limits<time_t>::min() &&
          when < (double)std::numeric_limits<time_t>::max())) {
        return false;
    }
    time_t t = (time_t)when;
    struct tm local;
    if (!localtime_r(&t, &local)) return false;
    double hour =
        local.tm_hour + local.tm_min / 60.0 + (local.tm_sec + (when - (double)t)) / 3600.0;
    return suspended(local.tm_wday, hour);
}
