/*
 * Measures the timer's own cost by running it around a trivial tool and comparing clock readings
 * taken outside with those it logged. This relies on both using the same clock.
 */
#include "timer_cost.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "bench_common.h"
#include "records.h"

double timer_outside_seconds(const std::string& timer, const std::string& scratch_dir,
                             int samples) {
    const std::string log = scratch_dir + "/timer-cost.txt";
    std::vector<std::string> env_strings = {"BENCH_VBM_REAL=/bin/true", "BENCH_VBM_LOG=" + log};
    std::vector<char*> envp;
    // envp points into env_strings, which must stay unchanged until the last spawn.
    for (std::string& s : env_strings) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::string arg0 = "VBoxManage";
    char* argv[] = {&arg0[0], nullptr};

    std::vector<double> outside;
    for (int i = 0; i < samples; i++) {
        // Starting without a log lets the check below insist on exactly one record.
        unlink(log.c_str());
        double before = monotonic_now();
        pid_t pid;
        if (posix_spawn(&pid, timer.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
        int status;
        waitpid(pid, &status, 0);
        double reaped = monotonic_now();
        std::vector<VBM_RUN> runs = read_vbm_runs(log);
        if (runs.size() != 1) return -1;
        // Spawned at 10.000, recorded 10.001 to 10.003 and reaped at 10.0035 gives 1.0 + 0.5 = 1.5
        // ms.
        outside.push_back((runs[0].start - before) + (reaped - runs[0].end));
    }
    unlink(log.c_str());
    return median(outside);
}
