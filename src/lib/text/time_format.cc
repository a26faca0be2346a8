/*
 * Turns times, durations and byte counts held as doubles into text. The date functions reduce
 * their input to a time_t through whole_seconds and break it down in the process's local time
 * zone, while the duration functions check fits_long_long before casting. Input that fails its
 * check counts as 0 and no error is reported. Results come back in a per-thread buffer, in the
 * caller's buffer or as a string, so only the first kind is overwritten by a later call.
 */
#include "lib/text/time_format.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "lib/text/strings.h"

namespace {

// Casting a double outside the target's range is undefined; such inputs
// (and NaN) are formatted as 0.
bool fits_long_long(double x) {
    // The bound sits a little below 2^63, which is about 9.22e18, so a value that passes can be
    // cast to long long.
    return std::isfinite(x) && std::fabs(x) < 9.0e18;
}

// Whole seconds of t, truncated toward zero; 0 for a t no time_t can hold
// (time_t is 32 bits wide on some builds).
bool fits_time_t(double t) {
    // The maximum of a 64-bit time_t has no exact double and rounds up to 2^63, one too many, so
    // the comparison below has to be strict.
    const double limit = static_cast<double>(std::numeric_limits<time_t>::max());
    return std::isfinite(t) && std::fabs(t) < limit;
}

time_t whole_seconds(double t) {
    return fits_time_t(t) ? static_cast<time_t>(t) : 0;
}

// Local time of the whole seconds of t.
struct tm local_time(double t) {
    time_t secs = whole_seconds(t);
    struct tm tm_local = {};
    localtime_r(&secs, &tm_local);
    return tm_local;
}

}  // namespace

const char* time_to_string(double t) {
    thread_local char buf[100];
    // Only an exact 0 gives the dashes, and as a literal, not in buf. 0.5 or NaN goes on and reads
    // as the epoch.
    if (t == 0) return "---";
    struct tm tm_local = local_time(t);
    // strftime returns 0 when the text does not fit and leaves the buffer's contents unspecified,
    // so it is emptied.
    if (!strftime(buf, sizeof(buf), "%d-%b-%Y %H:%M:%S", &tm_local)) buf[0] = 0;
    return buf;
}

const char* precise_time_to_string(double t) {
    // This buffer is separate from the one in time_to_string, so a result of each can be used side
    // by side.
    thread_local char buf[100];
    time_t secs = whole_seconds(t);
    // The cast drops what lies beyond four digits: for 1.00005 the rest is 0.00005, times 10000 is
    // 0.5, which gives 0.
    int frac = fits_time_t(t) ? static_cast<int>((t - static_cast<double>(secs)) * 10000) : 0;
    if (frac >= 10000) {
        secs++;
        frac = 0;
    }
    struct tm tm_local = {};
    localtime_r(&secs, &tm_local);
    char date[80];
    if (!strftime(date, sizeof(date), "%Y-%m-%d %H:%M:%S", &tm_local)) date[0] = 0;
    snprintf(buf, sizeof(buf), "%s.%04d", date, frac);
    return buf;
}

void compact_time_string(double t, char* out) {
    struct tm tm_local = local_time(t);
    // tm_year counts from 1900 and tm_mon from 0, so March 2014 arrives as 114 and 2. A time of 0
    // gets no dashes here but the digits of the epoch.
    snprintf(out, 32, "%4d%02d%02d%02d%02d%02d", tm_local.tm_year + 1900, tm_local.tm_mon + 1,
             tm_local.tm_mday, tm_local.tm_hour, tm_local.tm_min, tm_local.tm_sec);
}

void seconds_to_hmsf(double secs, char* out) {
    // Counted in whole hundredths first, so 1.29 s does not become 1.28 s
    // through the rounding of secs - floor(secs).
    unsigned long long hundredths = 0;
    if (fits_long_long(secs) && secs > 0) {
        // 0.29 * 100 comes out just below 29 in binary and would be cut to 28; the small addend
        // lifts it over.
        hundredths = static_cast<unsigned long long>(secs * 100 + 1e-6);
    }
    unsigned long long total = hundredths / 100;
    // Hours are not wrapped into days: 3661.25 s is 366125 hundredths, so 1h01m01s25, and 90061.5
    // s shows 25h.
    snprintf(out, 64, "%lluh%02um%02us%02u", total / 3600, static_cast<unsigned>(total / 60 % 60),
             static_cast<unsigned>(total % 60), static_cast<unsigned>(hundredths % 100));
}

std::string elapsed_to_string(double secs) {
    long long total = fits_long_long(secs) ? static_cast<long long>(secs) : 0;
    long long s = total % 60;
    long long m = total / 60 % 60;
    // Hours wrap at 24 because the days are printed apart: 90061 s is 25 hours in all, shown as 1
    // days 01:01:01.
    long long h = total / 3600 % 24;
    long long days = total / 86400;
    char buf[100];
    if (total < 60) {
        snprintf(buf, sizeof(buf), "00:00:%02lld", s);
    } else if (total < 3600) {
        snprintf(buf, sizeof(buf), "00:%02lld:%02lld", m, s);
    } else if (total < 86400) {
        snprintf(buf, sizeof(buf), "%02lld:%02lld:%02lld", total / 3600, m, s);
    } else {
        snprintf(buf, sizeof(buf), "%lld days %02lld:%02lld:%02lld", days, h, m, s);
    }
    return buf;
}

void format_size(double done, double total, char* out, int len) {
    // A negative len would turn into a huge size_t in the copy at the end.
    if (len <= 0) return;
    const double tera = 1099511627776.0;
    const double giga = 1073741824.0;
    const double mega = 1048576.0;
    const double kilo = 1024.0;
    char buf[256];
    if (total != 0) {
        // The total picks the unit for both numbers, so 1 MB of 1 TB reads 0.00/1.00 TB.
        if (total >= tera) {
            snprintf(buf, sizeof(buf), "%0.2f/%0.2f TB", done / tera, total / tera);
        } else if (total >= giga) {
            snprintf(buf, sizeof(buf), "%0.2f/%0.2f GB", done / giga, total / giga);
        } else if (total >= mega) {
            snprintf(buf, sizeof(buf), "%0.2f/%0.2f MB", done / mega, total / mega);
        } else if (total >= kilo) {
            snprintf(buf, sizeof(buf), "%0.2f/%0.2f KB", done / kilo, total / kilo);
        } else {
            snprintf(buf, sizeof(buf), "%0.0f/%0.0f bytes", done, total);
        }
    } else {
        if (done >= tera) {
            snprintf(buf, sizeof(buf), "%0.2f TB", done / tera);
        } else if (done >= giga) {
            snprintf(buf, sizeof(buf), "%0.2f GB", done / giga);
        } else if (done >= mega) {
            snprintf(buf, sizeof(buf), "%0.2f MB", done / mega);
        } else if (done >= kilo) {
            snprintf(buf, sizeof(buf), "%0.2f KB", done / kilo);
        } else {
            snprintf(buf, sizeof(buf), "%0.0f bytes", done);
        }
    }
    // len counts the terminating NUL, so a longer text is cut to len - 1 characters.
    strlcpy(out, buf, static_cast<size_t>(len));
}
