// The job as a process: started in the slot directory, watched without
// blocking, and its ending read.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// How a run ended: the exit status, or the signal that ended it.
struct JOB_ENDING {
    bool exited = false;
    int exit_status = 0;  // when exited
    int signal = 0;       // when ended by a signal
    long max_rss_kb = 0;  // the peak resident set of the whole run
};

// Starts program (searched on PATH when it has no slash) with args in
// slot_dir, standard streams inherited, leading a process group of its own
// (the id is pid) so that whatever it starts can be killed with it. pid
// receives the process id. 0, or -121 when the fork fails; a program that
// cannot be run shows as a job that exits with status 127.
int start_job(const std::string& slot_dir, const std::string& program,
              const std::vector<std::string>& args, pid_t& pid);

// A descriptor that becomes readable when the job ends (a pidfd), so the
// client's waits end at once and the ending's time is exact; -1 where the
// kernel has none. Close it after the job was reaped.
int watch_job(pid_t pid);
// Sleeps for seconds, or less when the watched job ends first (watch -1:
// the whole time).
void wait_for_job(int watch, double seconds);

// Whether the job has ended; fills ending when it has. Never blocks.
bool job_ended(pid_t pid, JOB_ENDING& ending);

// Waits for the job to end and fills ending.
void wait_job(pid_t pid, JOB_ENDING& ending);

// SIGKILL to the job's whole process group, then waits for the job.
void kill_job(pid_t pid, JOB_ENDING& ending);

// The job no longer shares the runner's process group, so an interrupt or a
// hang-up meant for the runner (Ctrl-C, a closed terminal, kill) would miss
// it: from here on SIGINT, SIGTERM, SIGHUP and SIGQUIT are passed on to the
// group of the job started last, while one runs, before the runner ends by
// them as it would have.
void pass_stop_signals_to_job();

// A process standing in for the client in client-pid mode: it only sleeps,
// so the job's probe of it succeeds until stop_client_stand_in kills it. Its
// standard streams are /dev/null (it holds no pipe of the caller open) and it
// dies with the runner.
// 0, or -121 when it cannot be forked.
int start_client_stand_in(pid_t& pid);
// Kills and reaps it, so that a probe of its id fails from then on.
void stop_client_stand_in(pid_t& pid);
