// bench-latency: how soon tessaron carries out the client's suspend, resume,
// quit and network changes, how long its quit takes outside VBoxManage, and
// what its start-up costs beyond VBoxManage and the waits it is designed to
// make.
//
//     bench-latency --build DIR [--work DIR] [--tessaron PATH] [--trials N]
//                   [--runs M] [--keep]
//
// All jobs run side by side, each in its own slot and home; the figures are
// printed as ROW lines, the progress goes to standard error.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common.h"
#include "bench_jobs.h"
#include "latency_rows.h"
#include "plan.h"
#include "timer_cost.h"

namespace {

// The most trials one control job takes; more trials mean more jobs side by side, not longer ones.
constexpr int TRIALS_PER_JOB = 10;
// Launches are spread a little, so the start-ups do not all meet at once.
constexpr double LAUNCH_SPACING = 0.2;

// trials is the total shared out among the control jobs, whereas runs applies to each of the two
// quit kinds, so the default of 5 makes ten quit jobs.
struct OPTIONS {
    std::string build, work, tessaron;
    int trials = 50;
    int runs = 5;
    bool keep = false;
};

int usage() {
    fprintf(stderr,
            "usage: bench-latency --build DIR [--work DIR] [--tessaron PATH] [--trials N] "
            "[--runs M] [--keep]\n");
    return 2;
}

// An option that needs a value is matched only when another argument follows, so a trailing
// "--work" ends in the usage message. atoi gives 0 for text that is no number, which the final
// check refuses.
bool parse_options(int argc, char** argv, OPTIONS& o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--keep") {
            o.keep = true;
        } else if (a == "--build" && has_value) {
            o.build = argv[++i];
        } else if (a == "--work" && has_value) {
            o.work = argv[++i];
        } else if (a == "--tessaron" && has_value) {
            o.tessaron = argv[++i];
        } else if (a == "--trials" && has_value) {
            o.trials = atoi(argv[++i]);
        } else if (a == "--runs" && has_value) {
            o.runs = atoi(argv[++i]);
        } else {
            return false;
        }
    }
    return !o.build.empty() && o.trials > 0 && o.runs > 0;
}

// The symlink to the timer needs an absolute target, as a relative one would be resolved from the
// link's own directory. If the conversion fails, the path is returned as given.
std::string absolute(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

bool executable(const std::string& path, const char* what) {
    if (access(path.c_str(), X_OK) == 0) return true;
    fprintf(stderr, "bench-latency: no %s at %s\n", what, path.c_str());
    return false;
}

// The handler only sets this flag; the launch loop and wait_jobs look at it, so an interrupted run
// still reaches the clean-up.
volatile sig_atomic_t interrupted = 0;
void on_signal(int) {
    interrupted = 1;
}

}  // namespace

int main(int argc, char** argv) {
    OPTIONS o;
    if (!parse_options(argc, argv, o)) return usage();
    const std::string build = absolute(o.build);
    BENCH_TOOLS tools;
    tools.sim_bin = build + "/sim-bin";
    tools.tessaron = absolute(o.tessaron.empty() ? build + "/src/driver/tessaron" : o.tessaron);
    tools.sleep_lib = build + "/bench-bin/libbench_sleep_log.so";
    const std::string timer = build + "/bench-bin/bench-vbm-timer";
    if (!executable(tools.tessaron, "tessaron") || !executable(timer, "bench-vbm-timer") ||
        !executable(tools.sim_bin + "/VBoxManage", "vbox-sim") ||
        !executable(tools.sim_bin + "/slot-runner", "slot-runner") ||
        access(tools.sleep_lib.c_str(), R_OK) != 0) {
        if (access(tools.sleep_lib.c_str(), R_OK) != 0) {
            fprintf(stderr, "bench-latency: no sleep log library at %s\n", tools.sleep_lib.c_str());
        }
        return 1;
    }

    bool made_work = o.work.empty();
    if (made_work) {
        char tmpl[] = "/tmp/bench-latency.XXXXXX";
        if (!mkdtemp(tmpl)) {
            perror("bench-latency: mkdtemp");
            return 1;
        }
        o.work = tmpl;
    }
    const std::string work = absolute(o.work);
    tools.timer_dir = work + "/timer-bin";
    std::string timer_link = tools.timer_dir + "/VBoxManage";
    unlink(timer_link.c_str());
    if (make_dirs(work + "/jobs") || make_dirs(tools.timer_dir) ||
        symlink(timer.c_str(), timer_link.c_str()) != 0) {
        fprintf(stderr, "bench-latency: can't prepare %s: %s\n", work.c_str(), strerror(errno));
        return 1;
    }
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);

    // The plan: control jobs of up to ten trials each, then the two quit kinds.
    std::vector<BENCH_JOB> jobs;
    std::vector<JOB_ROLE> roles;
    double longest = 0;
    int control_jobs = (o.trials + TRIALS_PER_JOB - 1) / TRIALS_PER_JOB;
    for (int k = 0; k < control_jobs; k++) {
        int n = o.trials / control_jobs + (k < o.trials % control_jobs ? 1 : 0);
        BENCH_JOB j;
        // With a network, or the client's network changes are not followed.
        j.job_xml = bench_job_xml("    <enable_network/>\n");
        j.scenario = control_scenario(n, k);
        longest = std::max(longest, control_scenario_length(n));
        jobs.push_back(j);
        roles.push_back(JOB_ROLE::CONTROL);
    }
    // The plain quit jobs quit again after each restart, for the quit's
    // control latency; their first quit and start-up give the other rows.
    int quits = (o.trials + o.runs - 1) / o.runs;
    for (int k = 0; k < 2 * o.runs; k++) {
        bool save = k >= o.runs;
        BENCH_JOB j;
        j.job_xml = bench_job_xml(save ? "    <enable_vm_savestate_usage/>\n" : "");
        j.runs = save ? 1 : quits;
        j.scenario = quit_scenario(k, j.runs);
        longest = std::max(longest, quit_scenario_length(j.runs));
        jobs.push_back(j);
        roles.push_back(save ? JOB_ROLE::QUIT_SAVESTATE : JOB_ROLE::QUIT);
    }
    longest = std::max(longest, FIRST_REQUEST_AT + 1) + jobs.size() * LAUNCH_SPACING;
    for (size_t i = 0; i < jobs.size(); i++) {
        jobs[i].dir = work + "/jobs/" + job_role_name(roles[i]) + "-" + std::to_string(i);
        jobs[i].timeout = longest + 120;
    }

    fprintf(stderr,
            "bench-latency: %zu jobs (%d control, %d quit, %d quit with save state) in %s\n",
            jobs.size(), control_jobs, o.runs, o.runs, work.c_str());
    int retval = 0;
    for (BENCH_JOB& j : jobs) {
        if (interrupted || launch_job(tools, j) != 0) {
            retval = 1;
            break;
        }
        double until = monotonic_now() + LAUNCH_SPACING;
        while (monotonic_now() < until) usleep(20000);
    }
    double deadline = monotonic_now() + longest + 150;
    int killed = wait_jobs(jobs, deadline, interrupted);
    if (killed)
        fprintf(stderr, "bench-latency: %d jobs killed, still running at the end\n", killed);
    if (interrupted) retval = 1;
    if (retval == 0) {
        double timer_outside = timer_outside_seconds(timer, work);
        retval = print_latency_rows(jobs, roles, timer_outside);
    }

    for (const BENCH_JOB& j : jobs) kill_vm_processes(j);
    if (o.keep) {
        fprintf(stderr, "bench-latency: records kept in %s\n", work.c_str());
    } else {
        std::error_code ec;
        if (made_work) {
            std::filesystem::remove_all(work, ec);
        } else {
            std::filesystem::remove_all(work + "/jobs", ec);
            std::filesystem::remove_all(tools.timer_dir, ec);
        }
    }
    return retval;
}
