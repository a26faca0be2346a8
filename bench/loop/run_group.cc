/*
 * Starts a group of runs together and follows them in one polling loop until their sessions have
 * ended or time is up. Each pass reads the clock once, steps every window with that time and asks
 * whether the runner has ended; a closed window does not end the wait, because the session's own
 * end is judged as well. Afterwards judge settles each run's failure text, and figures_of hands
 * the callers the figures of the runs without one.
 */
#include "run_group.h"

#include <cstdio>

#include "bench_common.h"
#include "host_processes.h"

namespace {

void report_progress(const std::vector<MEASURED_RUN>& runs, const std::string& what, double now) {
    int up = 0, in_window = 0, measured = 0;
    double longest = 0;
    for (const MEASURED_RUN& r : runs) {
        if (r.window.loop_start >= 0) up++;
        // A finished run still counts as looping, but no longer as in its window.
        if (r.window.cpu_start >= 0 && !r.window.done()) in_window++;
        if (r.window.done()) measured++;
        if (!r.window.done() && r.window.remaining(now) > longest)
            longest = r.window.remaining(now);
    }
    fprintf(stderr, "bench-loop: %s: %zu runs, %d looping, %d in their window, %d done; ",
            what.c_str(), runs.size(), up, in_window, measured);
    if (measured < static_cast<int>(runs.size()))
        fprintf(stderr, "windows end in about %.0f s\n", longest);
    else
        fprintf(stderr, "waiting for the jobs to finish\n");
}

// The first cause found wins, and a window error comes before everything else, even a figure
// already measured. A run that returns before session_failure keeps peak_kb at -1.
void judge(MEASURED_RUN& r) {
    if (!r.window.error.empty()) {
        r.failure = r.window.error;
        return;
    }
    if (r.window.per_query_ms < 0) {
        r.failure = "not measured";
        return;
    }
    if (r.baseline) {
        if (r.run.runner_status != 0)
            r.failure = "bench-baseline ended with status " + std::to_string(r.run.runner_status);
        return;
    }
    r.failure = session_failure(r.run, r.peak_kb);
}

}  // namespace

void run_group(const BENCH_PATHS& paths, std::vector<MEASURED_RUN>& runs, const std::string& what,
               double limit) {
    double start = monotonic_now();
    for (MEASURED_RUN& r : runs) {
        // Has to come before the start: the window reads the calls log from its current end, so
        // calls made before open_window would be passed over.
        open_window(r.window);
        if (!r.window.error.empty()) {
            r.run.runner_done = true;  // failed before it could start
        } else if (r.baseline) {
            r.run.runner_pid = spawn_in_group(
                r.baseline_argv, stand_in_environment(paths.sim_bin, r.run.home_dir), r.run.dir,
                r.run.dir + "/baseline-stdout.txt", r.run.dir + "/baseline-stderr.txt");
            r.run.runner_done = false;
            // The spawned program is itself the measured process, so its pid is known at once; a
            // session's job has to be looked up in the loop below.
            r.window.pid = r.run.runner_pid;
            if (r.run.runner_pid < 0) r.window.error = "bench-baseline did not start";
        } else if (!start_runner(paths, r.run)) {
            r.window.error = "slot-runner did not start";
        }
    }
    double next_report = start + 15;
    for (;;) {
        double now = monotonic_now();
        bool all_ended = true;
        for (MEASURED_RUN& r : runs) {
            // Asked again on each pass until the job has a pid, since see_call schedules no CPU
            // sample without one.
            if (!r.baseline && r.window.pid <= 0) r.window.pid = job_pid(r.run);
            step_window(r.window, now);
            bool ended = runner_ended(r.run);
            // A window cut short by the job's end can no longer close.
            if (ended && !r.window.done()) {
                step_window(r.window, now);
                if (!r.window.done()) r.window.error = "the run ended before its window closed";
            }
            all_ended = all_ended && ended;
        }
        if (all_ended) break;
        if (stop_requested() || now - start > limit) {
            for (MEASURED_RUN& r : runs) {
                if (runner_ended(r.run)) continue;
                stop_runner(r.run);
                // A run whose window had closed in time gets this error too and so loses its
                // figure, while an earlier error is kept as the real cause.
                if (r.window.error.empty())
                    r.window.error =
                        stop_requested() ? "interrupted" : "still running after the time limit";
            }
            break;
        }
        if (now >= next_report) {
            report_progress(runs, what, now);
            next_report = now + 15;
        }
        pause_for(0.05);
    }
    for (MEASURED_RUN& r : runs) {
        judge(r);
        if (!r.failure.empty())
            fprintf(stderr, "bench-loop: %s: %s failed: %s (records in %s)\n", what.c_str(),
                    r.run.label.c_str(), r.failure.c_str(), r.run.dir.c_str());
    }
}

std::string kind_of(const MEASURED_RUN& r) {
    // A label without a space is returned whole, because find then gives npos.
    return r.run.label.substr(0, r.run.label.find(' '));
}

std::vector<double> figures_of(const std::vector<MEASURED_RUN>& runs, const std::string& kind,
                               std::string& failures) {
    std::vector<double> out;
    for (const MEASURED_RUN& r : runs) {
        if (kind_of(r) != kind) continue;
        if (r.failure.empty()) {
            out.push_back(r.window.per_query_ms);
        } else {
            // Joins onto what the caller already has, giving for example "fresh 2: not measured;
            // aged 1: interrupted".
            if (!failures.empty()) failures += "; ";
            failures += r.run.label + ": " + r.failure;
        }
    }
    return out;
}
