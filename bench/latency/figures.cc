#include "figures.h"

#include <algorithm>

double covered_seconds(std::vector<INTERVAL> intervals, double from, double to) {
    std::sort(intervals.begin(), intervals.end(),
              [](const INTERVAL& a, const INTERVAL& b) { return a.start < b.start; });
    double covered = 0;
    // With [10, 20] and the intervals {11, 14} and {13, 16}, the first adds 3 and moves this to
    // 14, the second adds only 14 to 16, in all 5. Sorting by start is what lets one mark suffice.
    double reached = from;  // everything before this is counted already
    for (const INTERVAL& i : intervals) {
        double start = std::max(i.start, reached);
        double end = std::min(i.end, to);
        if (end <= start) continue;
        covered += end - start;
        reached = end;
    }
    return covered;
}

std::vector<INTERVAL> run_intervals(const std::vector<VBM_RUN>& runs) {
    std::vector<INTERVAL> intervals;
    for (const VBM_RUN& r : runs) intervals.push_back({r.start, r.end});
    return intervals;
}

std::vector<INTERVAL> online_spans(const std::vector<RUNNER_EVENT>& events,
                                   const std::vector<VBM_RUN>& runs) {
    std::vector<INTERVAL> spans;
    for (size_t i = 0; i < events.size(); i++) {
        if (events[i].name != "job-start") continue;
        double start = events[i].time, exit = 1e300;
        for (size_t k = i + 1; k < events.size(); k++) {
            if (events[k].name == "job-exit") {
                exit = events[k].time;
                break;
            }
        }
        double online = -1;
        for (const VBM_RUN& r : runs) {
            if (r.running && r.start >= start && r.end < exit && (online < 0 || r.end < online))
                online = r.end;
        }
        if (online >= 0) spans.push_back({online, exit});
    }
    return spans;
}

void add_control_trials(const std::vector<RUNNER_EVENT>& events, const std::vector<VBM_RUN>& runs,
                        const TRIAL_KIND& kind, const std::vector<INTERVAL>& online,
                        CONTROL_TRIALS& trials) {
    std::vector<double> placed;
    for (const RUNNER_EVENT& e : events) {
        if (e.name == kind.event && !e.fields.empty() && e.fields[0] == kind.field) {
            placed.push_back(e.time);
        }
    }
    std::vector<double> answers;
    for (const VBM_RUN& r : runs) {
        if (is_vm_command(r, kind.command, kind.action)) answers.push_back(r.start);
    }
    std::sort(placed.begin(), placed.end());
    std::sort(answers.begin(), answers.end());
    auto is_online = [&online](double t) {
        for (const INTERVAL& i : online) {
            if (t >= i.start && t < i.end) return true;
        }
        return false;
    };
    size_t next = 0;
    for (size_t i = 0; i < placed.size(); i++) {
        double until = i + 1 < placed.size() ? placed[i + 1] : 1e300;
        while (next < answers.size() && answers[next] < placed[i]) next++;
        if (!is_online(placed[i])) {
            trials.early++;
            continue;
        }
        if (next < answers.size() && answers[next] < until) {
            trials.latencies.push_back(answers[next] - placed[i]);
            next++;
        } else {
            trials.unanswered++;
        }
    }
}

double job_start_time(const std::vector<RUNNER_EVENT>& events) {
    for (const RUNNER_EVENT& e : events) {
        if (e.name == "job-start") return e.time;
    }
    return -1;
}

double online_time(const std::vector<RUNNER_EVENT>& events, const std::vector<VBM_RUN>& runs) {
    double start = job_start_time(events);
    if (start < 0) return -1;
    double online = -1;
    for (const VBM_RUN& r : runs) {
        // Takes the smallest end, so the runs need not be sorted.
        if (r.running && r.start >= start && (online < 0 || r.end < online)) online = r.end;
    }
    return online;
}

namespace {

SPAN span_of(double from, double to, const std::vector<INTERVAL>& vbm,
             const std::vector<INTERVAL>& sleeps, bool subtract_sleeps) {
    SPAN s;
    s.found = true;
    // Counted by start: a run already under way at `from` adds to the covered time but not to this
    // count.
    for (const INTERVAL& i : vbm) s.runs += i.start >= from && i.start < to;
    s.raw = to - from;
    s.vbm = covered_seconds(vbm, from, to);
    s.sleeps = covered_seconds(sleeps, from, to);
    if (subtract_sleeps) {
        // The two lists are merged before measuring, as adding s.vbm and s.sleeps would take their
        // overlap off twice.
        std::vector<INTERVAL> both = vbm;
        both.insert(both.end(), sleeps.begin(), sleeps.end());
        s.subtracted = covered_seconds(both, from, to);
    } else {
        s.subtracted = s.vbm;
    }
    s.overhead = s.raw - s.subtracted;
    return s;
}

}  // namespace

SPAN quit_span(const std::vector<RUNNER_EVENT>& events, const std::vector<VBM_RUN>& runs,
               const std::vector<INTERVAL>& sleeps) {
    double request = -1;
    for (const RUNNER_EVENT& e : events) {
        if (request < 0 && e.name == "request" && !e.fields.empty() && e.fields[0] == "quit") {
            request = e.time;
        } else if (request >= 0 && e.name == "job-exit") {
            return span_of(request, e.time, run_intervals(runs), sleeps, false);
        }
    }
    return SPAN();
}

SPAN startup_span(const std::vector<RUNNER_EVENT>& events, const std::vector<VBM_RUN>& runs,
                  const std::vector<INTERVAL>& sleeps) {
    double start = job_start_time(events);
    double online = online_time(events, runs);
    if (start < 0 || online < 0) return SPAN();
    return span_of(start, online, run_intervals(runs), sleeps, true);
}
