// Numbers read from files that other parties write (the client, the project,
// an earlier run), checked before a command line, a timer or an allocation
// takes them.
#pragma once

#include <climits>

// The longest interval or duration in whole seconds that an int holds.
constexpr double MAX_INT_SECONDS = INT_MAX;
constexpr int MAX_PORT = 65535;

// value when it is finite and within [low, high]; otherwise fallback, with
// a log line naming the setting and the value refused.
double checked_number(const char* setting, double value, double low, double high, double fallback);
int checked_int(const char* setting, int value, int low, int high, int fallback);

// x as an int without undefined behaviour: NaN is 0 and anything beyond
// int's range is held at its nearest end; a fraction is cut toward 0.
int saturated_int(double x);
