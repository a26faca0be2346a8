#include "lib/util/numbers.h"

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>

#include "lib/text/error_codes.h"

namespace {

constexpr double SECONDS_PER_DAY = 86400;
constexpr double RAND_SCALE = 2147483647.0;

// The second value of the last Box-Muller pair, until a call returns it.
bool have_spare = false;
double spare = 0;

}  // namespace

bool is_finite(double x) {
    return std::isfinite(x);
}

double random_gaussian() {
    if (have_spare) {
        have_spare = false;
        return spare;
    }
    // u1 == 0 would make log(u1) infinite, so it is drawn again.
    double u1;
    do {
        u1 = rand() / RAND_SCALE;
    } while (u1 == 0);
    const double u2 = rand() / RAND_SCALE;
    const double r = sqrt(-2 * log(u1));
    const double theta = 2 * M_PI * u2;
    spare = r * sin(theta);
    have_spare = true;
    return r * cos(theta);
}

double day_start(double now) {
    return now - fmod(now, SECONDS_PER_DAY);
}

int process_cpu_time(double& secs) {
    struct rusage ru;
    if (getrusage(RUSAGE_SELF, &ru)) return ERR_GETRUSAGE;
    secs = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
           ru.ru_stime.tv_usec / 1e6;
    return 0;
}

void update_average(double now, double work_start, double work, double half_life, double& avg,
                    double& avg_time) {
    double diff = now - avg_time;
    double days = diff / SECONDS_PER_DAY;
    if (diff < 0) {
        diff = 0;
        days = 0;
    }
    if (avg_time) {
        const double weight = exp(-diff * M_LN2 / half_life);
        avg *= weight;
        if (1 - weight > 0.000001) {
            avg += (1 - weight) * (work / days);
        } else {
            // Too little time has passed for the decay to be measured; the
            // limit of the formula above as diff goes to 0.
            avg += work * M_LN2 * SECONDS_PER_DAY / half_life;
        }
    } else if (work) {
        // Not guarded: now == work_start gives an infinite or NaN average.
        avg = work / ((now - work_start) / SECONDS_PER_DAY);
    }
    avg_time = now;
}
