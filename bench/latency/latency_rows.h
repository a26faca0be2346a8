// The rows of the latency benchmark, from the records the jobs left.
#pragma once

#include <vector>

#include "bench_jobs.h"

enum class JOB_ROLE { CONTROL, QUIT, QUIT_SAVESTATE };

// "control", "quit", "quit-savestate": the job's folder name.
const char* job_role_name(JOB_ROLE role);

// Checks how every job ended, prints the control, quit and start-up rows,
// and the details on standard error. 0 when every figure had a sample, 1
// (with the reason on standard error) when one could not be measured.
// timer_outside: what each timed run adds outside its recorded span
// (timer_cost.h), shown beside the start-up figure; -1 when unknown.
int print_latency_rows(const std::vector<BENCH_JOB>& jobs, const std::vector<JOB_ROLE>& roles,
                       double timer_outside);
