/*
 * Writes the timed request lines of a job's scenario, with the times spread by multiples of the
 * golden ratio so that no random numbers are needed and each run repeats the same plan.
 */
#include "plan.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double GOLDEN = 0.6180339887498949;

// Step 0 of job 0 gives 2.62 s and step 1 gives 2.24 s.
double gap(int step, int job) {
    double x = GOLDEN * (step + 1 + 37 * job);
    return 2 + (x - std::floor(x));
}

std::string at(double t, const char* request) {
    char line[64];
    snprintf(line, sizeof(line), "at %.2f %s\n", t, request);
    return line;
}

}  // namespace

std::string control_scenario(int trials, int job) {
    static const char* const cycle[] = {"suspend", "resume", "network off", "network on"};
    std::string s;
    double t = FIRST_REQUEST_AT;
    for (int i = 0; i < 4 * trials; i++) {
        s += at(t, cycle[i % 4]);
        t += gap(i, job);
    }
    return s + at(t, "quit");
}

// An upper bound, as each gap stays below 3 s.
double control_scenario_length(int trials) {
    return FIRST_REQUEST_AT + 4 * trials * 3;
}

std::string quit_scenario(int job, int quits) {
    std::string s;
    // Soon after the quit: the time the next run waits is not measured.
    if (quits > 1) s += "restart_after_temporary_exit 1\n";
    double t = FIRST_REQUEST_AT;
    for (int i = 0; i < quits; i++) {
        // Added to the printed time only, not to t, so the offsets don't add up.
        double x = GOLDEN * (job + 1 + 37 * i);
        s += at(t + (x - std::floor(x)), "quit");
        t += QUIT_CYCLE;
    }
    return s;
}

double quit_scenario_length(int quits) {
    return FIRST_REQUEST_AT + QUIT_CYCLE * quits;
}
