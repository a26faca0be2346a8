// The slot-runner's command line: which job to run where, what init_data.xml
// tells it, how the client talks to it, and how the summary is shown.
#pragma once

#include <string>
#include <vector>

// What the runner tells the job of its host unless --p-features says
// otherwise: an x86-64 processor with hardware virtualisation, so that a
// 64-bit guest can run.
constexpr const char* DEFAULT_P_FEATURES =
    "fpu tsc msr pae cx8 apic sep cmov clflush mmx fxsr sse sse2 ht nx lm pni ssse3 sse4_1 "
    "sse4_2 vmx";

struct RUNNER_OPTIONS {
    std::string job_dir;                    // --job: folder copied into the slot (optional)
    std::string slot_dir;                   // --slot-dir: the slot directory (required)
    std::string collect_dir;                // --collect-dir; default <slot-dir>_collected
    std::string program = "tessaron";       // --program: the job program (PATH is searched)
    std::vector<std::string> program_args;  // everything after "--"
    std::string scenario_file;              // --scenario
    std::string events_file;                // --events: the time line (events.h)
    bool json = false;                      // --json: the summary as JSON
    bool mmap_segment = false;              // --mmap: velto_mmap_file and shm_key -1
    bool client_pid_mode = false;           // --client-pid: init data names a client process
    int max_runs = 10;                      // --max-runs: runs in all, restarts included
    double timeout = 0;                     // --timeout: seconds before the job is stopped; 0 none

    // What init_data.xml carries.
    int slot = 0;
    std::string result_name = "slot_runner_result";
    std::string wu_name = "slot_runner_wu";
    std::string app_name = "tessaron";
    int major_version = 7, minor_version = 24, release = 1;  // --client-version 7.24.1
    double ncpus = 1;
    double cpu_usage_limit = 100;
    double max_bytes_sec_up = 0;
    double max_bytes_sec_down = 0;
    double daily_xfer_limit_mb = 0;
    double checkpoint_period = 300;
    double wu_cpu_time = 0;
    double rsc_memory_bound = 0;
    std::string p_features = DEFAULT_P_FEATURES;  // "" for a host that reports none
    bool using_sandbox = false;
    bool vbox_window = false;
};

// Fills o from argv (argv[0] is the program's name). Options take their
// value as the next argument; "--" ends them and the rest goes to the job.
// 0; -126 (bad format) with error set for an unknown option, a missing or
// malformed value, or no --slot-dir. --help sets error to "help" and gives
// -126 too, so the caller prints the usage either way.
int parse_options(int argc, const char* const* argv, RUNNER_OPTIONS& o, std::string& error);

// The usage text for --help and for a wrong command line.
const char* usage_text();
