// The jobs the latency benchmark runs: each a job folder, a slot and a
// VirtualBox home of its own, run by slot-runner with the timing VBoxManage
// first on PATH and the sleep log preloaded, side by side with the others.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

// Where the programs are.
struct BENCH_TOOLS {
    std::string sim_bin;    // vbox-sim, VBoxManage, VBoxHeadless, slot-runner
    std::string tessaron;   // the wrapper under test
    std::string timer_dir;  // holds VBoxManage -> bench-vbm-timer
    std::string sleep_lib;  // libbench_sleep_log.so
};

struct BENCH_JOB {
    std::string dir;         // everything of the job lies here
    std::string job_xml;     // vbox_job.xml
    std::string scenario;    // slot-runner's scenario
    double timeout = 300;    // slot-runner's --timeout
    int runs = 1;            // the runs its session makes, restarts included (--max-runs)
    pid_t pid = -1;          // slot-runner, leader of its process group
    int runner_status = -1;  // its wait status once it ended

    std::string events() const { return dir + "/events.txt"; }
    std::string vbm_log() const { return dir + "/vbm-runs.txt"; }
    std::string sleep_log() const { return dir + "/sleeps.txt"; }
    std::string summary() const { return dir + "/summary.json"; }
    std::string home() const { return dir + "/home"; }
    std::string slot() const { return dir + "/slot"; }
};

// A job description with the given extra elements, a guest at 1 % CPU.
std::string bench_job_xml(const std::string& extra_elements);

// Writes the job folder and starts slot-runner on it. 0, or -1 with the
// reason on standard error.
int launch_job(const BENCH_TOOLS& tools, BENCH_JOB& job);

// Waits for every launched job until `deadline` (monotonic seconds) or until
// `stop` is set; the process groups of those still running then are killed.
// The number killed.
int wait_jobs(std::vector<BENCH_JOB>& jobs, double deadline, const volatile sig_atomic_t& stop);

// "" when the session ended as its quits should (slot-runner status 0, the
// job's number of runs, each with exit status 0 and no finish file), else
// what was wrong.
std::string quit_ending_problem(const BENCH_JOB& job);

// Kills the VM processes the job's home started that still run.
void kill_vm_processes(const BENCH_JOB& job);

// Makes a directory and its parents; 0 or -1.
int make_dirs(const std::string& path);
std::string read_text(const std::string& path);
int write_text(const std::string& path, const std::string& text);
