#include "lib/util/clock.h"

#include <sys/time.h>
#include <time.h>

#include <cerrno>

double now_seconds() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec + tv.tv_usec / 1e6;
}

double monotonic_now_seconds() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Measured on the monotonic clock: the wall clock may be set back (by the
// user, by time synchronisation), and a sleep timed by it would last as long
// as the jump, stalling every loop that paces itself with it.
void sleep_seconds(double secs) {
    if (secs <= 0) return;
    const double end = monotonic_now_seconds() + secs - 0.01;
    double remaining = secs;
    while (remaining > 0) {
        // Capped so the conversion stays defined; the loop sleeps on.
        double part = remaining < 1e9 ? remaining : 1e9;
        struct timespec ts;
        ts.tv_sec = static_cast<time_t>(part);
        ts.tv_nsec = static_cast<long>((part - ts.tv_sec) * 1e9);
        nanosleep(&ts, nullptr);
        remaining = end - monotonic_now_seconds();
    }
}
