/*
 * Turns the benchmark's questions into groups of runs and result rows. Each phase builds a list of
 * runs tagged by kind, hands it to run_group, reduces a kind to the median of its figures and
 * prints a row with a verdict. prepare_jobs comes first, since the duration it works out feeds the
 * timeouts and the aged slots' job file. Homes are collected in s.homes, where main looks for VM
 * processes left behind. A figure that can't be measured becomes a FAIL row and the phase goes on;
 * false means a requested stop or a failed set-up step.
 */
#include "phases.h"

#include <algorithm>
#include <cstdio>

#include "ageing.h"
#include "baseline_vm.h"
#include "bench_common.h"
#include "host_processes.h"
#include "job_folder.h"
#include "run_group.h"

namespace {

const int AGED_CHECKPOINTS = 1000;
const long AGED_TRACE_BYTES = 50L * 1024 * 1024;
const int IDLE_PROCESSES = 5000;

// The measured job's file for a slot restored at `elapsed`: as long again as
// a fresh job from there.
double g_job_duration = 0;
// age_slots takes a plain function pointer, which can't carry the setup, so the duration comes in
// through g_job_duration. With a duration of 350 s and a checkpoint at 500 s, the job file asks
// for 850 s.
std::string aged_job_xml(double elapsed) {
    return job_xml(elapsed + g_job_duration, 3600);
}

// The values are doubles, so a format must use floating conversions; counts go through %.0f.
// Arguments the format doesn't use are ignored, and text beyond 255 bytes is cut off.
std::string fmt(const char* format, double a, double b = 0, double c = 0) {
    char buf[256];
    snprintf(buf, sizeof(buf), format, a, b, c);
    return buf;
}

// A job run of `kind` in dir; home "" gives it a home of its own.
MEASURED_RUN job_run(BENCH_SETUP& s, const std::string& kind, int i, const std::string& dir,
                     std::string home) {
    MEASURED_RUN m;
    m.run.label = kind + " " + std::to_string(i);
    m.run.dir = dir;
    m.run.slot_dir = dir + "/slot";
    m.run.home_dir = home.empty() ? dir + "/home" : home;
    m.run.job_dir = s.fresh_job_dir;
    m.run.timeout = s.job_duration + 150;
    make_dirs(dir);
    make_dirs(m.run.home_dir);
    // Runs may share a home, as those of the slots phase do, so it is listed once only.
    if (std::find(s.homes.begin(), s.homes.end(), m.run.home_dir) == s.homes.end())
        s.homes.push_back(m.run.home_dir);
    m.window.label = m.run.label;
    m.window.calls_path = m.run.home_dir + "/vbox-sim-calls.log";
    m.window.slot_dir = m.run.slot_dir;
    m.window.warmup = s.warmup;
    m.window.iterations = s.options.iterations;
    return m;
}

// Leaves 90 s more than the timeout job_run gives slot-runner: with a job of 350 s, the runner
// gives up at 500 s and the group at 590 s.
double group_limit(const BENCH_SETUP& s) {
    return s.job_duration + 240;
}

// The median of a kind, or "" and the failures when a run of it failed.
bool kind_median(const std::vector<MEASURED_RUN>& runs, const std::string& kind, double& value,
                 std::string& failures) {
    std::vector<double> v = figures_of(runs, kind, failures);
    value = median(v);
    return failures.empty() && !v.empty();
}

void failed_row(const std::string& figure, const std::string& failures, const std::string& target) {
    print_row(figure, "not measured: " + failures, target, "FAIL");
}

void ratio_row(const std::string& figure, const std::vector<MEASURED_RUN>& runs,
               const std::string& kind, const std::string& base_kind, const std::string& what,
               const std::string& base_what, double target) {
    std::string failures;
    double a = 0, b = 0;
    bool ok = kind_median(runs, kind, a, failures);
    // The call stands left of && so that the second kind is looked at even when the first has
    // failed.
    ok = kind_median(runs, base_kind, b, failures) && ok;
    std::string target_text = fmt("≤ %.1f", target);
    // A base of zero can't be divided by, so it counts as not measured.
    if (!ok || b <= 0) return failed_row(figure, failures, target_text);
    double ratio = a / b;
    print_row(
        figure,
        fmt("%.3f", ratio) + " (" + what + fmt(": %.3f ms; ", a) + base_what + fmt(": %.3f ms)", b),
        target_text, verdict(ratio <= target));
}

// A run of bench-baseline on a VM of its own; kind "floor" adds the thread
// that wakes as the runtime's timer thread must, ten times a second.
bool add_baseline_run(BENCH_SETUP& s, const std::string& kind, int i,
                      std::vector<MEASURED_RUN>& runs) {
    std::string n = std::to_string(i);
    std::string dir = s.work + "/main/" + kind + "-" + n;
    std::string home = dir + "/home", vm = "bench_" + kind + "_" + n;
    // Listed before the VM is started, so that main still looks here for processes when the start
    // fails half way.
    s.homes.push_back(home);
    if (!start_baseline_vm(s.paths, home, dir + "/vms", vm)) return false;
    MEASURED_RUN m;
    m.baseline = true;
    m.baseline_argv = {s.paths.baseline};
    if (kind == "floor") m.baseline_argv.push_back("--tick-thread");
    m.baseline_argv.push_back(vm);
    // 10 s less than the measured job's duration, but still 15 beyond warmup and window together.
    m.baseline_argv.push_back(fmt("%.0f", s.warmup + s.options.iterations + 15));
    m.run.label = kind + " " + n;
    m.run.dir = dir;
    m.run.home_dir = home;
    m.window.label = m.run.label;
    m.window.calls_path = home + "/vbox-sim-calls.log";
    m.window.vm_name = vm;
    m.window.vm_started = true;
    m.window.warmup = s.warmup;
    m.window.iterations = s.options.iterations;
    runs.push_back(m);
    return true;
}

}  // namespace

bool prepare_jobs(BENCH_SETUP& s) {
    s.fresh_job_dir = s.work + "/job-fresh";
    s.age_job_dir = s.work + "/job-age";
    // The window opens about warmup + 1 s into the loop; the job lasts ~20 s
    // beyond its end.
    s.job_duration = s.warmup + s.options.iterations + 25;
    // aged_job_xml reads this copy, so it has to be set before age_slots runs.
    g_job_duration = s.job_duration;
    return write_job_folder(s.fresh_job_dir, s.job_duration, 3600) &&
           write_job_folder(s.age_job_dir, 0, 1);
}

bool run_main_phase(BENCH_SETUP& s) {
    int R = s.options.repeats;
    std::vector<AGED_SLOT> aged(static_cast<size_t>(R));
    for (int i = 0; i < R; i++) {
        AGED_SLOT& a = aged[static_cast<size_t>(i)];
        a.dir = s.work + "/main/aged-" + std::to_string(i + 1);
        a.slot_dir = a.dir + "/slot";
        a.home_dir = a.dir + "/home";
        // Registered before the ageing starts, so that an interrupted ageing leaves its home known
        // to main; job_run finds it there later and doesn't add it again.
        s.homes.push_back(a.home_dir);
    }
    age_slots(s.paths, aged, s.age_job_dir, AGED_CHECKPOINTS, AGED_TRACE_BYTES, aged_job_xml);
    if (stop_requested()) return false;

    std::vector<MEASURED_RUN> runs;
    for (const char* kind : {"baseline", "floor"}) {
        for (int i = 1; i <= R; i++) {
            if (!add_baseline_run(s, kind, i, runs)) return false;
        }
    }
    for (int i = 1; i <= R; i++) {
        std::string n = std::to_string(i);
        runs.push_back(job_run(s, "fresh", i, s.work + "/main/fresh-" + n, ""));
        runs.push_back(job_run(s, "log10K", i, s.work + "/main/log10K-" + n, ""));
        // runs.back() is the run pushed just above, so the two lines must stay together. The short
        // log is grown as well, which leaves the target size as the difference between the two
        // kinds.
        runs.back().window.grow_log_to = 10 * 1000;
        runs.push_back(job_run(s, "log100M", i, s.work + "/main/log100M-" + n, ""));
        runs.back().window.grow_log_to = 100L * 1000 * 1000;
        const AGED_SLOT& a = aged[static_cast<size_t>(i - 1)];
        // The measured session keeps its records in a folder of its own, apart from those of the
        // ageing, but takes over the aged home and slot. job_run has put a new slot path in both
        // run and window, so both are replaced.
        MEASURED_RUN m = job_run(s, "aged", i, a.dir + "/measured", a.home_dir);
        m.run.slot_dir = a.slot_dir;
        m.window.slot_dir = a.slot_dir;
        m.run.job_dir = "";  // the old slot as it is
        // The aged job's duration includes the time already elapsed, so the timeout grows with it:
        // 500 s elapsed and a 350 s job give 1000 s.
        m.run.timeout = a.elapsed + s.job_duration + 150;
        if (!a.error.empty()) m.window.error = "ageing failed: " + a.error;
        runs.push_back(m);
    }
    run_group(s.paths, runs, "main", group_limit(s));
    // Comes before the check for a stop, so that an interrupted phase powers its VMs off too.
    for (const MEASURED_RUN& r : runs) {
        if (r.baseline) stop_baseline_vm(s.paths, r.run.home_dir, r.window.vm_name);
    }
    if (stop_requested()) return false;

    std::string failures;
    double fresh = 0, base = 0;
    bool ok = kind_median(runs, "fresh", fresh, failures);
    ok = kind_median(runs, "baseline", base, failures) && ok;
    const char* cpu_target = "≤ 1.5 × baseline and ≤ 1 ms";
    if (ok && base > 0) {
        // Both limits must hold: 1.1 ms against a baseline of 0.8 ms is 1.38 times and within the
        // ratio, yet fails for being above 1 ms.
        print_row("own CPU per loop iteration",
                  fmt("%.3f ms = %.2f × baseline (%.3f ms)", fresh, fresh / base, base), cpu_target,
                  verdict(fresh <= 1.5 * base && fresh <= 1));
    } else {
        failed_row("own CPU per loop iteration", failures, cpu_target);
    }
    double floor = 0;
    // ok still carries the result for fresh and baseline, as this row shows all three figures.
    ok = kind_median(runs, "floor", floor, failures) && ok;
    const char* floor_target = "≤ 1.1 × floor";
    if (ok && base > 0 && floor > 0) {
        print_row("own CPU per loop iteration against its floor",
                  fmt("%.3f ms = %.2f × floor (%.3f ms: baseline and a thread waking ten times a "
                      "second); ",
                      fresh, fresh / floor, floor) +
                      fmt("%.2f × baseline (%.3f ms)", fresh / base, base),
                  floor_target, verdict(fresh <= 1.1 * floor));
    } else {
        failed_row("own CPU per loop iteration against its floor", failures, floor_target);
    }

    long peak = -1;
    // Cleared so that a failed CPU figure doesn't spoil the memory row, which needs the fresh
    // jobs' peaks only.
    failures.clear();
    for (const MEASURED_RUN& r : runs) {
        if (kind_of(r) != "fresh") continue;
        if (r.peak_kb < 0) failures += r.run.label + ": no peak; ";
        peak = std::max(peak, r.peak_kb);
    }
    if (failures.empty() && peak > 0) {
        print_row("peak resident memory",
                  fmt("%.2f MiB (largest of %.0f fresh jobs, whole run)", peak / 1024.0, R),
                  "≤ 8 MiB", verdict(peak <= 8 * 1024));
    } else {
        failed_row("peak resident memory", failures, "≤ 8 MiB");
    }

    ratio_row("cost versus VBox.log length", runs, "log100M", "log10K", "100 MB", "10 KB", 1.1);
    int checkpoints = 1 << 30;
    long trace = 1L << 62;
    // The row says "≥", so it takes the smallest values among the slots. Megabytes are decimal
    // here: a trace of exactly 50 MiB, 52428800 bytes, shows as 52 MB.
    for (const AGED_SLOT& a : aged) {
        checkpoints = std::min(checkpoints, a.checkpoints);
        trace = std::min(trace, a.trace_bytes);
    }
    ratio_row("cost versus job age", runs, "aged", "fresh",
              fmt("after ≥ %.0f checkpoints and a %.0f MB trace", checkpoints, trace / 1e6),
              "fresh", 1.1);
    return true;
}

bool run_load_phase(BENCH_SETUP& s) {
    int R = s.options.repeats;
    std::vector<MEASURED_RUN> runs;
    for (int i = 1; i <= R; i++)
        runs.push_back(job_run(s, "quiet", i, s.work + "/load/quiet-" + std::to_string(i), ""));
    run_group(s.paths, runs, "load (no extra processes)", group_limit(s));
    if (stop_requested()) return false;

    fprintf(stderr, "bench-loop: load: starting %d idle processes\n", IDLE_PROCESSES);
    std::vector<pid_t> idle = start_idle_processes(IDLE_PROCESSES);
    std::vector<MEASURED_RUN> loaded;
    // With fewer processes than wanted the loaded runs are skipped, as their figure would not
    // match the row's label.
    if (static_cast<int>(idle.size()) == IDLE_PROCESSES) {
        for (int i = 1; i <= R; i++)
            loaded.push_back(
                job_run(s, "loaded", i, s.work + "/load/loaded-" + std::to_string(i), ""));
        run_group(s.paths, loaded, "load (5000 idle processes)", group_limit(s));
    }
    // Counted before end_idle_processes, which gets the vector by reference and may change it. The
    // processes are ended before the check for a stop, so an interruption doesn't leave them
    // behind.
    size_t started = idle.size();
    end_idle_processes(idle);
    if (stop_requested()) return false;
    if (static_cast<int>(started) != IDLE_PROCESSES) {
        failed_row("cost versus host load",
                   fmt("only %.0f idle processes could be started", started), "≤ 1.2");
        return true;
    }
    // ratio_row picks both kinds out of one list.
    runs.insert(runs.end(), loaded.begin(), loaded.end());
    ratio_row("cost versus host load", runs, "loaded", "quiet", "5000 idle processes", "none", 1.2);
    return true;
}

bool run_slots_phase(BENCH_SETUP& s) {
    std::vector<double> per_slot;
    std::string failures;
    for (int n : {1, 16, 64}) {
        std::string base = s.work + "/slots-" + std::to_string(n);
        std::vector<MEASURED_RUN> runs;
        for (int i = 0; i < n; i++) {
            // All n runs share one home, so slot number and result name tell them apart.
            MEASURED_RUN m =
                job_run(s, "slot", i, base + "/run-" + std::to_string(i), base + "/home");
            m.run.slot_number = i;
            m.run.result_name = "bench_slots_" + std::to_string(n) + "_" + std::to_string(i);
            runs.push_back(m);
        }
        // Larger groups get one second more per slot, 64 s for the largest.
        run_group(s.paths, runs, std::to_string(n) + " slots", group_limit(s) + n);
        if (stop_requested()) return false;
        std::string f;
        std::vector<double> v = figures_of(runs, "slot", f);
        if (!f.empty()) failures += std::to_string(n) + " slots: " + f + "; ";
        // Pushed even after a failure, so that indexes 0, 1 and 2 stay tied to 1, 16 and 64 slots.
        per_slot.push_back(median(v));
    }
    const char* target = "64 ≤ 1.3 × 1";
    if (!failures.empty() || per_slot[0] <= 0) {
        failed_row("many slots on one host", failures, target);
        return true;
    }
    double r16 = per_slot[1] / per_slot[0], r64 = per_slot[2] / per_slot[0];
    // Only the 64-slot ratio is judged: 0.6 ms against 0.5 ms for one slot is 1.2 and passes. The
    // figure for 16 is shown for information.
    print_row("many slots on one host (own CPU per slot)",
              fmt("64: %.3f ms = %.2f × 1 slot", per_slot[2], r64) +
                  fmt(" (%.3f ms); 16: %.3f ms = %.2f × 1 slot", per_slot[0], per_slot[1], r16),
              target, verdict(r64 <= 1.3));
    return true;
}
