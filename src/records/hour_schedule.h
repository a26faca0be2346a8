// Daily time windows of the volunteer's preferences: when the computer may
// compute (cpu_times) and use the network (net_times).
#pragma once

// An allowed window within a day, in hours since local midnight (0-24,
// fractions allowed). start == end or 0-24: the whole day; 24-0: never;
// start < end: from start to end; start > end: from start over midnight to
// end.
struct HOUR_SPAN {
    bool present = false;  // set for a day of the week that has its own span
    double start_hour = 0;
    double end_hour = 0;

    // True when hour lies outside the window.
    bool suspended(double hour) const;
};

// A base span for every day, with exceptions per weekday (0 = Sunday, as in
// tm_wday).
struct HOUR_SCHEDULE {
    double start_hour = 0;
    double end_hour = 0;
    HOUR_SPAN days[7];

    // Base span 0-0 (the whole day), no day present.
    void clear();
    // Stores a day's own span; days outside 0-6 are ignored.
    void set_day(int day, double start, double end);
    void clear_day(int day);
    bool day_present(int day) const;
    // The day's own span when present, else the base span.
    HOUR_SPAN span_for(int day) const;
    // True when `hour` of weekday `day` lies outside the window.
    bool suspended(int day, double hour) const;
    // The same for a moment, in local time.
    bool suspended_at(double when) const;
};
