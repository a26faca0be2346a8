/*
 * Turns the logs that the finished jobs left into the benchmark's figures and prints one row for
 * each. The logs of each job are parsed into one record, and the job's role decides where it goes:
 * control jobs feed four sets of control trials, while quit jobs feed a quit span, and the plain
 * ones also the quit trials and the start-up span. Samples pile up over all jobs first, and the
 * medians and percentiles are taken only when the rows are printed. A job that ended badly is
 * named on standard error and marks or leaves its row, but does not stop the others.
 */
#include "latency_rows.h"

#include <cstdio>
#include <string>

#include "bench_common.h"
#include "figures.h"
#include "records.h"

namespace {

// Both limits are in seconds. The rows spell them out again as text ("p95 ≤ 0.25 s", "≤ 50 ms"),
// so a change here needs the same change there.
constexpr double CONTROL_P95_LIMIT = 0.25;
constexpr double STARTUP_LIMIT = 0.050;

// One job's logs in parsed form, with the online times worked out from them. A negative online
// means the VM was never seen running.
struct JOB_RECORDS {
    std::vector<RUNNER_EVENT> events;
    std::vector<VBM_RUN> runs;
    std::vector<INTERVAL> sleeps;
    double online = -1;
    std::vector<INTERVAL> online_spans;
};

// The online times are derived from the events and the runs, so those two must be read first.
JOB_RECORDS read_records(const BENCH_JOB& job) {
    JOB_RECORDS r;
    r.events = read_runner_events(job.events());
    r.runs = read_vbm_runs(job.vbm_log());
    r.sleeps = read_sleeps(job.sleep_log());
    r.online = online_time(r.events, r.runs);
    r.online_spans = online_spans(r.events, r.runs);
    return r;
}

// The values pass through varargs unchecked, so each must match its conversion in the pattern.
// Text beyond 511 characters is cut off.
template <typename... VALUES>
std::string format(const char* pattern, VALUES... values) {
    char buf[512];
    snprintf(buf, sizeof(buf), pattern, values...);
    return buf;
}

// What was wrong with a quit job's ending or timing, "" when nothing.
std::string quit_problem(const BENCH_JOB& job, JOB_ROLE role, const JOB_RECORDS& r,
                         const SPAN& span) {
    // The checks run from the broadest to the narrowest and the first one that fails is reported,
    // so a job that crashed is not blamed on a missing VBoxManage call.
    std::string problem = quit_ending_problem(job);
    if (!problem.empty()) return problem;
    if (!span.found) return "no quit request and exit in the time line";
    if (r.online < 0) return "the VM never showed as running";
    // Only the first quit counts here, as a plain quit job goes on to quit again after its
    // restarts. Without a match this stays -1, which is below any online time that gets this far,
    // so the next check still refuses the job.
    double request = -1;
    for (const RUNNER_EVENT& e : r.events) {
        if (e.name == "request" && !e.fields.empty() && e.fields[0] == "quit") {
            request = e.time;
            break;
        }
    }
    if (request < r.online) return "the quit came before the VM was online";
    const char* action = role == JOB_ROLE::QUIT_SAVESTATE ? "savestate" : "poweroff";
    // Runs that began before the request can't be its answer, so they are passed over even when
    // the action fits.
    for (const VBM_RUN& run : r.runs) {
        if (run.start >= request && is_controlvm(run, action)) return "";
    }
    return std::string("no controlvm ") + action + " after the quit";
}

// Each kind pairs the event that starts a trial with the VBoxManage command and the words that
// answer it.
const TRIAL_KIND SUSPEND = {"request", "suspend", "controlvm", {"pause"}};
const TRIAL_KIND RESUME = {"request", "resume", "controlvm", {"resume"}};
// Fits the plain quit jobs only: with save state the VM is stopped by savestate, and poweroff
// would not be the answer to look for.
const TRIAL_KIND QUIT = {"request", "quit", "controlvm", {"poweroff"}};
// From the heartbeat that carries the change: the client sends it no sooner.
const TRIAL_KIND NETWORK_OFF = {"network", "off", "modifyvm", {"--cableconnected1", "off"}};
const TRIAL_KIND NETWORK_ON = {"network", "on", "modifyvm", {"--cableconnected1", "on"}};

// The trial count holds answered and unanswered requests; the early ones are only mentioned. One
// unanswered request or one badly ended job fails the row however good the p95 is, since the
// percentile sees answered requests only.
void print_control_row(const char* what, const CONTROL_TRIALS& t, bool ended_wrongly) {
    int n = static_cast<int>(t.latencies.size()) + t.unanswered;
    std::string value =
        format("p95 %.3f s (median %.3f s, max %.3f s)", percentile(t.latencies, 95),
               median(t.latencies), percentile(t.latencies, 100));
    if (t.unanswered) value += "; " + std::to_string(t.unanswered) + " unanswered";
    if (t.early)
        value += "; " + std::to_string(t.early) + " placed while the VM was not online, left out";
    if (ended_wrongly) value += "; a control job ended wrongly";
    bool passed =
        percentile(t.latencies, 95) <= CONTROL_P95_LIMIT && !t.unanswered && !ended_wrongly;
    print_row(std::string("control latency, ") + what + " (" + std::to_string(n) + " trials)",
              value, "p95 ≤ 0.25 s", verdict(passed));
}

// Spans taken apart into one list per figure, so that each can have its own median. The lists grow
// together, so entry i of each comes from the same span. Times are in seconds, and runs is a count
// kept as a double for median().
struct SPANS {
    std::vector<double> raw, vbm, sleeps, subtracted, overhead, runs;
    void add(const SPAN& s) {
        runs.push_back(s.runs);
        raw.push_back(s.raw);
        vbm.push_back(s.vbm);
        sleeps.push_back(s.sleeps);
        subtracted.push_back(s.subtracted);
        overhead.push_back(s.overhead);
    }
};

// These rows have no limit, so the verdict column just says "report". The medians are taken
// separately, so raw less VBoxManage need not equal the overhead shown.
void print_quit_row(const char* kind, const SPANS& s, int wrong) {
    std::string value = format(
        "median %.1f ms, max %.1f ms (raw median %.3f s, in VBoxManage incl. its timer %.3f s; "
        "main-thread sleeps %.3f s, not subtracted)",
        median(s.overhead) * 1000, percentile(s.overhead, 100) * 1000, median(s.raw), median(s.vbm),
        median(s.sleeps));
    if (wrong) value += "; " + std::to_string(wrong) + " runs ended wrongly, left out";
    print_row(std::string("quit latency ") + kind + " (" + std::to_string(s.raw.size()) + " runs)",
              value, "report", "report");
}

}  // namespace

const char* job_role_name(JOB_ROLE role) {
    switch (role) {
        case JOB_ROLE::CONTROL:
            return "control";
        case JOB_ROLE::QUIT:
            return "quit";
        case JOB_ROLE::QUIT_SAVESTATE:
            return "quit-savestate";
    }
    // Reached only by a value outside the enum. The switch has no default, so that a compiler can
    // warn when a new role is not handled.
    return "job";
}

// roles[i] describes jobs[i], so both lists must have the same length and order.
int print_latency_rows(const std::vector<BENCH_JOB>& jobs, const std::vector<JOB_ROLE>& roles,
                       double timer_outside) {
    CONTROL_TRIALS suspend, resume, network_off, network_on, quit_trials;
    bool control_wrong = false, quit_trials_wrong = false;
    SPANS quit, quit_saved, startup;
    int quit_wrong = 0, saved_wrong = 0;
    for (size_t i = 0; i < jobs.size(); i++) {
        const BENCH_JOB& job = jobs[i];
        JOB_RECORDS r = read_records(job);
        // A control job that ended wrongly still gives its trials; the flag then fails all four
        // control rows.
        if (roles[i] == JOB_ROLE::CONTROL) {
            std::string problem = quit_ending_problem(job);
            if (!problem.empty()) {
                fprintf(stderr, "bench-latency: %s: %s\n", job.dir.c_str(), problem.c_str());
                control_wrong = true;
            }
            add_control_trials(r.events, r.runs, SUSPEND, r.online_spans, suspend);
            add_control_trials(r.events, r.runs, RESUME, r.online_spans, resume);
            add_control_trials(r.events, r.runs, NETWORK_OFF, r.online_spans, network_off);
            add_control_trials(r.events, r.runs, NETWORK_ON, r.online_spans, network_on);
            continue;
        }
        if (roles[i] == JOB_ROLE::QUIT) {
            // Takes in the later quits too, and runs before the quit is checked, so a job left out
            // of the quit row can still add trials here.
            add_control_trials(r.events, r.runs, QUIT, r.online_spans, quit_trials);
            quit_trials_wrong = quit_trials_wrong || !quit_ending_problem(job).empty();
        }
        SPAN span = quit_span(r.events, r.runs, r.sleeps);
        std::string problem = quit_problem(job, roles[i], r, span);
        bool saved = roles[i] == JOB_ROLE::QUIT_SAVESTATE;
        // A quit with a problem is counted but its span is dropped, so it can't distort the
        // median.
        if (!problem.empty()) {
            fprintf(stderr, "bench-latency: %s: %s\n", job.dir.c_str(), problem.c_str());
            (saved ? saved_wrong : quit_wrong)++;
        } else {
            (saved ? quit_saved : quit).add(span);
            fprintf(stderr, "bench-latency: %s: quit %.1f ms (raw %.3f s, VBoxManage %.3f s)\n",
                    job.dir.c_str(), span.overhead * 1000, span.raw, span.vbm);
        }
        // The start-up is the same for both kinds; the plain jobs give it.
        SPAN up = startup_span(r.events, r.runs, r.sleeps);
        // Does not depend on how the quit went: a job with a bad quit still gives a start-up
        // sample if that span was found.
        if (!saved && up.found) {
            startup.add(up);
            fprintf(stderr,
                    "bench-latency: %s: start-up %.1f ms (raw %.3f s, VBoxManage %.3f s, "
                    "sleeps %.3f s, merged %.3f s)\n",
                    job.dir.c_str(), up.overhead * 1000, up.raw, up.vbm, up.sleeps, up.subtracted);
        }
    }

    print_control_row("suspend to pause", suspend, control_wrong);
    print_control_row("resume to resume", resume, control_wrong);
    print_control_row("quit to the VM's stop (poweroff)", quit_trials, quit_trials_wrong);
    print_control_row("network off to cable off", network_off, control_wrong);
    print_control_row("network on to cable on", network_on, control_wrong);
    print_quit_row("without save state", quit, quit_wrong);
    print_quit_row("with save state", quit_saved, saved_wrong);
    // The bracket opened here stays open for the optional timer part; the call that prints the row
    // closes it.
    std::string value = format(
        "median %.1f ms, max %.1f ms (raw median %.3f s, less VBoxManage incl. its timer %.3f s "
        "and main-thread sleeps %.3f s, merged %.3f s",
        median(startup.overhead) * 1000, percentile(startup.overhead, 100) * 1000,
        median(startup.raw), median(startup.vbm), median(startup.sleeps),
        median(startup.subtracted));
    // For information only, not taken off the overhead that is judged. With a median of 20 runs
    // and 0.002 s outside each, it shows 20 x 0.002 x 1000 = 40.0 ms.
    if (timer_outside >= 0) {
        value += format(
            "; of it, the timer's spawn, exec and exit outside its record: about %.1f ms, "
            "%.0f runs x %.2f ms",
            median(startup.runs) * timer_outside * 1000, median(startup.runs),
            timer_outside * 1000);
    }
    // An empty sample list fails the row outright, whatever median() makes of it.
    print_row("start-up overhead (" + std::to_string(startup.raw.size()) + " runs)", value + ")",
              "≤ 50 ms",
              verdict(!startup.raw.empty() && median(startup.overhead) <= STARTUP_LIMIT));

    // Only a missing sample makes this 1. A row that misses its limit shows that in its verdict
    // and leaves the return value at 0.
    int retval = 0;
    auto require = [&retval](bool have, const char* figure) {
        if (have) return;
        fprintf(stderr, "bench-latency: no sample of the %s\n", figure);
        retval = 1;
    };
    // The five control figures share one message, so it does not tell which of them was empty.
    require(!suspend.latencies.empty() && !resume.latencies.empty() &&
                !quit_trials.latencies.empty() && !network_off.latencies.empty() &&
                !network_on.latencies.empty(),
            "control latency");
    require(!quit.raw.empty(), "quit latency without save state");
    require(!quit_saved.raw.empty(), "quit latency with save state");
    require(!startup.raw.empty(), "start-up overhead");
    return retval;
}
