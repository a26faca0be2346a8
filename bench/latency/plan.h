// What each job of the latency benchmark asks of tessaron: the client's
// scenario for the control trials and for a quit.
#pragma once

#include <string>

// Seconds after the start before the first request: start-up is over by then.
constexpr double FIRST_REQUEST_AT = 10;

// Suspend and resume, then network off and on, `trials` times each, then
// quit; `job` varies the gaps (2 to 3 s, spread by the golden ratio) so that
// the requests meet the wrapper's one-second loop at every phase, not at one.
std::string control_scenario(int trials, int job);
// When a control scenario of that many trials has placed its last request.
double control_scenario_length(int trials);

// A quit once the loop runs, at a phase set by `job`; with quits > 1, the job
// is started again after each and quits that many times in all, each quit
// QUIT_CYCLE to QUIT_CYCLE + 1 s after the one before.
std::string quit_scenario(int job, int quits = 1);
constexpr double QUIT_CYCLE = 6;
// When a quit scenario has placed its last quit.
double quit_scenario_length(int quits);
