/*
 * Ageing goes in rounds: each round starts one runner for every slot still short of checkpoints,
 * polls them until they end, then recounts the checkpoints in each slot's log, so the next round
 * takes up just the slots that still need more. A last pass reads each slot's checkpoint time,
 * lengthens its trace and writes the job file for the measured run. A non-empty error takes a slot
 * out of all later steps while the other slots go on.
 */
#include "ageing.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "bench_common.h"
#include "calls_log.h"
#include "host_processes.h"
#include "job_folder.h"
#include "log_growth.h"

namespace {

// The sessions' clock runs this much faster than the real one.
const double SPEED = 40;
const int MAX_SESSIONS = 6;

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The match is on the end of the line, so whatever precedes the text may vary. A last line without
// a line feed counts too.
int count_lines_ending(const std::string& text, const std::string& end) {
    int n = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() >= end.size() &&
            line.compare(line.size() - end.size(), end.size(), end) == 0)
            n++;
    }
    return n;
}

// Seconds of the sped-up clock until the client quits: room for the
// checkpoints still wanted (about 2 s of job time each at this speed, 3
// allowed), the random first-checkpoint offset (up to 600 s) and start-up.
double quit_after(int missing) {
    // With 10 checkpoints missing this gives 10 * 3 + 700 = 730 s, about 18 s of real time at 40
    // times the speed.
    return missing * 3.0 + 700;
}

}  // namespace

// A file that cannot be opened reads as empty text and adds 0, so a slot without a .old log needs
// no special case.
int count_checkpoints(const std::string& slot_dir) {
    const std::string line = ": Checkpoint completed.";
    return count_lines_ending(read_text(slot_dir + "/stderr.txt.old"), line) +
           count_lines_ending(read_text(slot_dir + "/stderr.txt"), line);
}

double checkpoint_elapsed(const std::string& slot_dir) {
    std::string text = read_text(slot_dir + "/vbox_checkpoint.xml");
    size_t at = text.find("<elapsed_time>");
    if (at == std::string::npos) return -1;
    // 14 is the length of "<elapsed_time>"; atof stops by itself at the closing tag.
    return atof(text.c_str() + at + 14);
}

void age_slots(const BENCH_PATHS& paths, std::vector<AGED_SLOT>& slots,
               const std::string& age_job_dir, int want_checkpoints, long want_trace_bytes,
               std::string (*ready_job_xml)(double elapsed)) {
    for (int session = 1; session <= MAX_SESSIONS && !stop_requested(); session++) {
        std::vector<JOB_RUN> runs;
        // ageing[i] is the slot of runs[i], so both are pushed together and only after a
        // successful start. The pointers hold because slots is not resized here.
        std::vector<AGED_SLOT*> ageing;
        for (AGED_SLOT& s : slots) {
            if (!s.error.empty() || s.checkpoints >= want_checkpoints) continue;
            JOB_RUN r;
            r.label = "ageing " + s.dir + " session " + std::to_string(session);
            r.dir = s.dir + "/session-" + std::to_string(session);
            r.slot_dir = s.slot_dir;
            r.home_dir = s.home_dir;
            // Only the first session brings the job; later ones continue the slot as it was left,
            // with its log and checkpoint.
            r.job_dir = session == 1 ? age_job_dir : "";
            double quit = quit_after(want_checkpoints - s.checkpoints);
            std::string scenario = r.dir + "/scenario.txt";
            if (!make_dirs(r.dir) || !make_dirs(s.home_dir) ||
                !write_file(scenario, "at " + std::to_string(static_cast<int>(quit)) + " quit\n")) {
                s.error = "cannot prepare the ageing session";
                continue;
            }
            r.runner_args = {"--checkpoint-period", "1", "--scenario", scenario};
            r.speed = SPEED;
            // Later than the scripted quit, so the timeout only matters when the quit did not end
            // the session.
            r.timeout = quit + 600;
            if (!start_runner(paths, r)) {
                s.error = "slot-runner did not start";
                continue;
            }
            runs.push_back(r);
            ageing.push_back(&s);
        }
        if (runs.empty()) break;
        fprintf(stderr, "bench-loop: ageing %zu slots, session %d (time sped up %gx)\n",
                runs.size(), session, SPEED);
        double start = monotonic_now(), next_report = start + 15;
        for (bool all = false; !all;) {
            all = true;
            // runner_ended stands on the left of && so that each runner is polled and reaped even
            // when an earlier one still runs.
            for (JOB_RUN& r : runs) all = runner_ended(r) && all;
            if (stop_requested()) {
                // Runners killed here get a non-zero status, which the loop below turns into an
                // error of their slots.
                for (JOB_RUN& r : runs) stop_runner(r);
                break;
            }
            if (monotonic_now() >= next_report) {
                next_report += 15;
                fprintf(stderr, "bench-loop: ageing: checkpoints so far:");
                for (AGED_SLOT* s : ageing) fprintf(stderr, " %d", count_checkpoints(s->slot_dir));
                fprintf(stderr, " of %d\n", want_checkpoints);
            }
            pause_for(0.2);
        }
        for (size_t i = 0; i < runs.size(); i++) {
            AGED_SLOT& s = *ageing[i];
            s.checkpoints = count_checkpoints(s.slot_dir);
            // The client's quit ends a session with a temporary exit, status 0.
            long peak = 0;
            std::string failure = session_failure(runs[i], peak);
            // A "no clean finish" result passes, since a session quit by the client has not
            // finished the job. The texts compared here are those session_failure builds, so both
            // must change together.
            if (runs[i].runner_status != 0 || failure.find("job exit") == 0 ||
                failure.find("job starts") != std::string::npos)
                s.error = "ageing session " + std::to_string(session) + ": " + failure;
        }
    }
    for (AGED_SLOT& s : slots) {
        if (!s.error.empty()) continue;
        if (s.checkpoints < want_checkpoints) {
            s.error = "only " + std::to_string(s.checkpoints) + " checkpoints";
            continue;
        }
        std::string trace = s.slot_dir + "/vbox_trace.txt";
        // The time is needed first: the measured run's job file is made from it. The && and ||
        // order also means that no job file is written for a slot whose trace could not be grown.
        s.elapsed = checkpoint_elapsed(s.slot_dir);
        if (s.elapsed < 0 || !grow_by_own_records(trace, want_trace_bytes) ||
            !write_file(s.slot_dir + "/vbox_job.xml", ready_job_xml(s.elapsed))) {
            s.error = "cannot make the slot old (checkpoint, trace or job file)";
            continue;
        }
        // The real size is taken because growth goes by whole copies and may pass
        // want_trace_bytes.
        s.trace_bytes = static_cast<long>(file_size(trace));
    }
}
