#include "lib/util/checked_number.h"

#include <cmath>

#include "lib/log/log_msg.h"

double checked_number(const char* setting, double value, double low, double high, double fallback) {
    if (std::isfinite(value) && value >= low && value <= high) return value;
    log_msg("%s %g is out of range (%g to %g); using %g", setting, value, low, high, fallback);
    return fallback;
}

int checked_int(const char* setting, int value, int low, int high, int fallback) {
    if (value >= low && value <= high) return value;
    log_msg("%s %d is out of range (%d to %d); using %d", setting, value, low, high, fallback);
    return fallback;
}

int saturated_int(double x) {
    if (std::isnan(x)) return 0;
    if (x >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (x <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(x);
}
