// The client's side of one run of the job: start it in the slot, then every
// 0.1 s play the scenario's due actions, take what the job sends (status on
// channel 5, trickle and upload notices on channel 6, announcements on
// channel 3), send queued control requests (channel 0) and upload verdicts
// (channel 7), and once a second a heartbeat (channel 4) - until the job
// ends. A client that vanished does none of this any more; the runner only
// waits for the job to end.
#pragma once

#include <sys/types.h>

#include <deque>
#include <string>

#include "options.h"
#include "runtime/app_init_data.h"
#include "scenario.h"
#include "segment.h"
#include "session_result.h"

struct CLIENT_STATE {
    const RUNNER_OPTIONS* options = nullptr;
    const SCENARIO* scenario = nullptr;
    CLIENT_SEGMENT segment;
    APP_INIT_DATA init_data;  // as last written to init_data.xml
    SESSION_RESULT result;

    double session_start = 0;               // now_seconds() when the first run started
    size_t next_action = 0;                 // the first scenario action not yet played
    std::deque<std::string> control_queue;  // waiting for channel 0 to empty
    std::string request_in_channel;         // placed on channel 0, not yet taken by the job
    bool upload_status_pending = false;     // <upload_file_status/> not yet placed
    bool network_suspended = false;
    bool network_suspended_sent = false;  // what the last heartbeat placed carried
    bool heartbeats_stopped = false;
    bool suspended = false;  // for the display
    std::string request;     // "quit" or "abort" once asked, for the display
    bool vanished = false;
    pid_t stand_in = 0;  // the client process of client-pid mode
    pid_t job = 0;       // the job process of the current run, 0 between runs
    bool show_progress = false;
    int events_fd = -1;  // --events, or -1
};

// One run: clears the ending files and the segment, starts the job, serves
// it until it ends, takes what is left on the channels and reads the ending
// files. At --timeout the job is asked to quit; one that has not ended
// after a grace (the timeout, at most 60 s) is killed with its process
// group, and any VM it left in the slot is powered off. 0, or the error of starting the job
// (then r holds no ending).
int run_job_once(CLIENT_STATE& c, RUN_RESULT& r);

// The heartbeat the client sends: "<heartbeat/>\n", followed by
// "<suspend_network/>\n" while network use is suspended.
std::string heartbeat_message(bool network_suspended);
