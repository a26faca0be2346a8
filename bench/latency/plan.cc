/*
 * Writes timed request scripts without randomness, so the same arguments give the same text.
 */
#include "plan.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double GOLDEN = 0.6180339887498949;

// Step 0 of job 0 gives 2.618 s and step 1 gives 2.236 s; 37 * job moves each job along the
// sequence.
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
    std::string s;
    double t = FIRST_REQUEST_AT;
    for (int i = 0; i < trials; i++) {
        s += at(t, "suspend");
        t += gap(2 * i, job);
        s += at(t, "resume");
        t += gap(2 * i + 1, job);
    }
    return s + at(t, "quit");
}

double control_scenario_length(int trials) {
    // An upper bound, as each gap is under 3 s: 20 trials give 130 s.
    return FIRST_REQUEST_AT + 2 * trials * 3;
}

std::string quit_scenario(int job) {
    double x = GOLDEN * (job + 1);
    return at(FIRST_REQUEST_AT + (x - std::floor(x)), "quit");
}
