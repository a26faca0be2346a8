#include "lib/util/clock.h"

#include <sys/time.h>
#include <unistd.h>

double now_seconds() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec + tv.tv_usec / 1e6;
}

void sleep_seconds(double secs) {
    if (secs <= 0) return;
    const double end = now_seconds() + secs - 0.01;
    double remaining = secs;
    while (remaining > 0) {
        if (remaining >= 1) {
            // Capped so the conversion stays defined; the loop sleeps on.
            sleep(static_cast<unsigned>(remaining < 1e9 ? remaining : 1e9));
        } else {
            usleep(static_cast<useconds_t>(static_cast<long long>(remaining * 1e6) % 1000000));
        }
        remaining = end - now_seconds();
    }
}
