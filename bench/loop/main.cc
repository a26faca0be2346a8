// bench-loop: what tessaron's monitoring loop costs in steady state, and
// whether that holds with a long VM log, an old slot, a loaded host and
// many slots; its peak memory. Every figure is the tessaron process's own
// CPU time (from /proc) per "VBoxManage showvminfo" its loop runs, counted
// in vbox-sim's calls log, over a window of steady iterations.
//
//     bench-loop --build DIR [--work DIR] [--tessaron PATH] [--iterations N]
//                [--repeats R] [--phases main,load,slots] [--wait-pid PID] [--keep]
//
// Rows go to standard output (print_row), progress to standard error.
// Exit status 0 when it measured (whatever the verdicts), 1 when it could
// not, 2 for a wrong command line.
#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host_processes.h"
#include "job_folder.h"
#include "options.h"
#include "phases.h"

namespace {

bool executable(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

std::string absolute(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}

bool find_programs(BENCH_SETUP& s) {
    std::string build = absolute(s.options.build);
    s.paths.sim_bin = build + "/sim-bin";
    s.paths.tessaron =
        absolute(s.options.tessaron.empty() ? build + "/src/driver/tessaron" : s.options.tessaron);
    s.paths.baseline = build + "/bench-bin/bench-baseline";
    for (const std::string& p :
         {s.paths.tessaron, s.paths.sim_bin + "/slot-runner", s.paths.sim_bin + "/VBoxManage",
          s.paths.sim_bin + "/VBoxHeadless", s.paths.baseline}) {
        if (!executable(p)) {
            fprintf(stderr, "bench-loop: %s is missing or not executable\n", p.c_str());
            return false;
        }
    }
    if (wants_phase(s.options, "main") && system("command -v faketime >/dev/null 2>&1") != 0) {
        fprintf(stderr, "bench-loop: the ageing of old slots needs faketime on PATH\n");
        return false;
    }
    return true;
}

bool make_work(BENCH_SETUP& s) {
    if (s.options.work.empty()) {
        char dir[] = "/tmp/bench-loop.XXXXXX";
        if (!mkdtemp(dir)) {
            perror("bench-loop: mkdtemp");
            return false;
        }
        s.work = dir;
        return true;
    }
    if (!make_dirs(s.options.work)) return false;
    s.work = absolute(s.options.work);
    return true;
}

void wait_for(int pid) {
    if (pid <= 0 || !process_alive(pid)) return;
    fprintf(stderr, "bench-loop: waiting for process %d to end\n", pid);
    while (process_alive(pid) && !stop_requested()) pause_for(1);
}

}  // namespace

int main(int argc, char** argv) {
    BENCH_SETUP s;
    if (!parse_loop_options(argc, argv, s.options)) return 2;
    stop_on_signals();
    if (!find_programs(s) || !make_work(s)) return 1;
    fprintf(stderr, "bench-loop: work in %s, measuring %s\n", s.work.c_str(),
            s.paths.tessaron.c_str());

    bool ok = prepare_jobs(s);
    if (ok && wants_phase(s.options, "main")) {
        fprintf(stderr, "bench-loop: phase main\n");
        ok = run_main_phase(s);
    }
    if (ok && (wants_phase(s.options, "load") || wants_phase(s.options, "slots")))
        wait_for(s.options.wait_pid);
    if (ok && !stop_requested() && wants_phase(s.options, "load")) {
        fprintf(stderr, "bench-loop: phase load\n");
        ok = run_load_phase(s);
    }
    if (ok && !stop_requested() && wants_phase(s.options, "slots")) {
        fprintf(stderr, "bench-loop: phase slots\n");
        ok = run_slots_phase(s);
    }

    int killed = 0;
    for (const std::string& home : s.homes) killed += kill_vm_processes(home);
    if (killed) fprintf(stderr, "bench-loop: killed %d VM processes left behind\n", killed);
    if (s.options.keep) {
        fprintf(stderr, "bench-loop: work kept in %s\n", s.work.c_str());
    } else {
        nftw(s.work.c_str(), remove_entry, 32, FTW_DEPTH | FTW_PHYS);
    }
    if (stop_requested()) {
        fprintf(stderr, "bench-loop: interrupted\n");
        return 1;
    }
    return ok ? 0 : 1;
}
