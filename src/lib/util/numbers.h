// Numeric helpers.
#pragma once

// Neither infinite nor NaN.
bool is_finite(double x);
// A standard normal deviate (Box-Muller) from two rand() draws; srand seeds
// it. Keeps the pair's second value for the next call, so not thread-safe.
double random_gaussian();
// now - (now mod 86,400): the start of the current UTC day.
double day_start(double now);
// User + system CPU time of this process; -132 when getrusage fails.
int process_cpu_time(double& secs);
// Exponentially decaying average of work per day: avg decays with the
// half-life (seconds) since avg_time and takes in work done since then;
// avg_time becomes now. The first sample (avg_time 0) is work over the days
// since work_start, which must be earlier than now.
void update_average(double now, double work_start, double work, double half_life, double& avg,
                    double& avg_time);
