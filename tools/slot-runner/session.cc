#include "session.h"

#include <unistd.h>

#include <algorithm>

#include "client_loop.h"
#include "events.h"
#include "init_data.h"
#include "job_process.h"
#include "lib/util/clock.h"
#include "slot_prep.h"

namespace {

int set_up(CLIENT_STATE& c) {
    const RUNNER_OPTIONS& o = *c.options;
    int retval = prepare_slot(o.job_dir, o.slot_dir);
    if (retval) {
        c.result.error = "can't prepare the slot " + o.slot_dir + " from " + o.job_dir;
        return retval;
    }
    if (o.client_pid_mode && (retval = start_client_stand_in(c.stand_in))) {
        c.result.error = "can't start the client process";
        return retval;
    }
    retval = create_client_segment(o.mmap_segment, o.slot_dir, c.segment);
    if (retval) {
        c.result.error = "can't create the shared segment";
        return retval;
    }
    fill_init_data(o, c.segment.mmap ? -1 : c.segment.key, o.client_pid_mode ? c.stand_in : 0,
                   c.init_data);
    retval = write_init_data_file(o.slot_dir, c.init_data);
    if (retval) c.result.error = "can't write init_data.xml";
    return retval;
}

// A temporary exit is restarted only when the scenario says so, the client
// still lives, and runs are left.
bool restart_wanted(const CLIENT_STATE& c, const RUN_RESULT& r) {
    // run_all has already stored the run that just ended, so it counts here: with max_runs 1 the
    // size is 1 and no restart follows.
    return r.temporary_exit && c.scenario->restart_delay >= 0 && !c.vanished &&
           static_cast<int>(c.result.runs.size()) < c.options->max_runs;
}

int run_all(CLIENT_STATE& c) {
    for (;;) {
        RUN_RESULT r;
        int retval = run_job_once(c, r);
        if (retval) {
            c.result.error = "can't start " + c.options->program;
            return retval;
        }
        c.result.runs.push_back(r);
        if (!restart_wanted(c, r)) return 0;
        // The scenario's delay caps the one the job asked for: 3600 against 0.2 waits 0.2 s.
        sleep_seconds(std::min<double>(r.temporary_exit_delay, c.scenario->restart_delay));
    }
}

}  // namespace

int run_session(const RUNNER_OPTIONS& o, const SCENARIO& scenario, SESSION_RESULT& result) {
    CLIENT_STATE c;
    c.options = &o;
    c.scenario = &scenario;
    c.show_progress = isatty(STDOUT_FILENO);
    pass_stop_signals_to_job();
    if (!o.events_file.empty()) c.events_fd = open_events_file(o.events_file);
    int retval = set_up(c);
    if (!retval) retval = run_all(c);
    // Reached after a failed set_up too, which may have stopped before the segment existed;
    // destroy_client_segment accepts that.
    destroy_client_segment(c.segment);
    stop_client_stand_in(c.stand_in);
    if (c.events_fd >= 0) close(c.events_fd);
    result = c.result;
    return retval;
}
