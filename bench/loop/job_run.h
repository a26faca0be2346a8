// One slot-runner session of the job: its slot, home and records, the
// runner process, and how the session ended.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Where the programs are.
struct BENCH_PATHS {
    std::string sim_bin;   // slot-runner, VBoxManage, VBoxHeadless
    std::string tessaron;  // the measured program
    std::string baseline;  // bench-baseline
};

struct JOB_RUN {
    std::string label;  // "fresh 2", shown in progress and failures
    std::string dir;    // the run's own folder: events, summary, runner's stderr
    std::string slot_dir;
    std::string home_dir;  // VBOX_USER_HOME, possibly shared
    std::string job_dir;   // copied into the slot; empty: the slot is used as it is
    int slot_number = -1;  // --slot, -1: the runner's default
    std::string result_name;
    std::vector<std::string> runner_args;  // more slot-runner options
    double speed = 1;                      // > 1: the session runs under faketime at that rate
    double timeout = 0;                    // slot-runner's --timeout, 0: none

    pid_t runner_pid = -1;
    bool runner_done = false;
    int runner_status = -1;

    std::string events_path() const { return dir + "/events.txt"; }
    std::string summary_path() const { return dir + "/summary.json"; }
};

// Starts slot-runner for the run in a process group of its own, with the
// stand-ins first on PATH and VBOX_USER_HOME set. false (reason on stderr)
// when it cannot be started.
bool start_runner(const BENCH_PATHS& paths, JOB_RUN& run);

// Reaps the runner when it has ended; true once it has.
bool runner_ended(JOB_RUN& run);

// Kills the runner's process group (the runner and the job) when it still
// runs, and reaps it.
void stop_runner(JOB_RUN& run);

// The job's pid from the events' job-start line, 0 before it.
pid_t job_pid(const JOB_RUN& run);

// Judges an ended session: the job's single run exited with status 0 and
// called finish with 0. "" when so, else what went wrong. peak_kb gets the
// job-exit line's maxrss_kb (-1 without one).
std::string session_failure(const JOB_RUN& run, long& peak_kb);

// The environment for the stand-ins: ours with sim_bin first on PATH,
// VBOX_USER_HOME = home and no vbox-sim overrides.
std::vector<std::string> stand_in_environment(const std::string& sim_bin, const std::string& home);

// Forks and execs argv with env, in dir, in its own process group, stdin
// from /dev/null, stdout to out_path and stderr to err_path. -1 on failure.
pid_t spawn_in_group(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::string& dir, const std::string& out_path,
                     const std::string& err_path);
