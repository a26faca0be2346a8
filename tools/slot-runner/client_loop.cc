/*
 * Plays the client's side of one job run at a time, following a timed scenario. run_job_once
 * clears what an earlier run left, starts the job, then ticks until the job ends or is killed
 * after its timeout. In a tick, due actions change flags or queue control messages in
 * CLIENT_STATE, send_messages moves these into the shared-memory channels, and take_messages reads
 * what the job sent. Afterwards the channels are drained and the end files read into RUN_RESULT.
 * The network, heartbeat and vanished flags and the position in the scenario carry over from run
 * to run.
 */
#include "client_loop.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "events.h"
#include "init_data.h"
#include "job_process.h"
#include "left_vms.h"
#include "lib/util/clock.h"
#include "progress.h"
#include "side_traffic.h"

namespace {

constexpr double TICK = 0.1;
// Ten ticks of 0.1 s: one heartbeat a second.
constexpr int TICKS_PER_HEARTBEAT = 10;
// How long a job asked to quit at the timeout has to end by itself before it
// is killed: enough to save or power off a VM, and never longer than the
// timeout was.
constexpr double MAX_QUIT_GRACE = 60;

// A timeout of 20 s gives 20 s of grace, so a kill at about 40 s; one of 300 s gives 60 s, so a
// kill at about 360 s.
double quit_grace(double timeout) {
    return timeout < MAX_QUIT_GRACE ? timeout : MAX_QUIT_GRACE;
}

// Counts from 1 and relies on the run in progress not being in result.runs yet: with two runs
// there, this is run 3.
int run_number(const CLIENT_STATE& c) {
    return static_cast<int>(c.result.runs.size()) + 1;
}

void reread_app_info(CLIENT_STATE& c, const SCENARIO_ACTION& a) {
    for (const auto& setting : a.settings) {
        if (apply_init_data_setting(c.init_data, setting.first, setting.second)) {
            fprintf(stderr, "slot-runner: can't set %s=%s in the init data\n",
                    setting.first.c_str(), setting.second.c_str());
        }
    }
    // Written before play queues the message, so the file is in place when the job hears of it. A
    // setting that failed above does not keep the others from being written.
    if (write_init_data_file(c.options->slot_dir, c.init_data)) {
        fprintf(stderr, "slot-runner: can't rewrite init_data.xml\n");
    }
}

// Cases that return send the job no control message; those that break reach the push at the end. A
// network change travels with the next heartbeat instead.
void play(CLIENT_STATE& c, const SCENARIO_ACTION& a) {
    switch (a.kind) {
        case ACTION_NETWORK_OFF:
            c.network_suspended = true;
            return;
        case ACTION_NETWORK_ON:
            c.network_suspended = false;
            return;
        case ACTION_STOP_HEARTBEATS:
            c.heartbeats_stopped = true;
            return;
        case ACTION_VANISH:
            c.vanished = true;
            c.result.vanished = true;
            stop_client_stand_in(c.stand_in);
            return;
        case ACTION_SIGNAL:
            // Not the client's doing: the job only, not its process group.
            if (c.job > 0 && kill(c.job, a.signal) != 0) perror("slot-runner: kill");
            return;
        case ACTION_SUSPEND:
            c.suspended = true;
            break;
        case ACTION_RESUME:
            c.suspended = false;
            break;
        case ACTION_QUIT:
            c.request = "quit";
            break;
        case ACTION_ABORT:
            c.request = "abort";
            break;
        case ACTION_REREAD_APP_INFO:
            reread_app_info(c, a);
            break;
        case ACTION_NETWORK_AVAILABLE:
            break;
    }
    // Queued, not sent: the channel may still hold an earlier message, and send_messages retries
    // on later ticks.
    c.control_queue.push_back(control_message(a.kind));
}

void play_due_actions(CLIENT_STATE& c, double now) {
    const auto& actions = c.scenario->actions;
    // Stops at the first action not yet due, so actions must be sorted by time. Several due ones
    // play in one tick, but none after a vanish.
    while (!c.vanished && c.next_action < actions.size() &&
           actions[c.next_action].at <= now - c.session_start) {
        play(c, actions[c.next_action++]);
    }
}

void take_trickle_notice(CLIENT_STATE& c, const char* msg) {
    const RUNNER_OPTIONS& o = *c.options;
    if (strstr(msg, "<have_new_trickle_up/>")) {
        collect_trickle(o.slot_dir, o.collect_dir, run_number(c), c.result);
    }
    if (strstr(msg, "<have_new_upload_file/>")) {
        int answered =
            answer_upload_requests(o.slot_dir, o.collect_dir, *c.scenario, run_number(c), c.result);
        // Only noted here; send_messages keeps trying until the channel has room.
        if (answered > 0) c.upload_status_pending = true;
        if (answered < 0) fprintf(stderr, "slot-runner: can't answer an upload request\n");
    }
}

// At most one message per channel, as the job's side also takes them.
void take_messages(CLIENT_STATE& c, RUN_RESULT& r) {
    char msg[SHM_MSG_SIZE];
    if (receive_msg(channel(c.segment, SHM_STATUS), msg)) take_status_message(msg, r.status);
    if (receive_msg(channel(c.segment, SHM_TRICKLE_UP), msg)) take_trickle_notice(c, msg);
    if (receive_msg(channel(c.segment, SHM_ANNOUNCE), msg)) {
        c.result.announcements.push_back({run_number(c), msg});
    }
}

void send_messages(CLIENT_STATE& c, int tick) {
    // Taken by the job's timer thread: seen here within a tick of that.
    if (!c.request_in_channel.empty() && !channel_full(channel(c.segment, SHM_CONTROL))) {
        // Must come before the next send, which would fill the channel again and hide that the job
        // took this request.
        record_request_taken(c.events_fd, c.request_in_channel);
        c.request_in_channel.clear();
    }
    if (!c.control_queue.empty() &&
        send_msg(channel(c.segment, SHM_CONTROL), c.control_queue.front().c_str())) {
        record_request(c.events_fd, c.control_queue.front());
        // Copied before pop_front destroys the string.
        c.request_in_channel = c.control_queue.front();
        c.control_queue.pop_front();
    }
    if (c.upload_status_pending &&
        send_msg(channel(c.segment, SHM_TRICKLE_DOWN), "<upload_file_status/>")) {
        c.upload_status_pending = false;
    }
    // A heartbeat the job has not taken yet is not stacked; the next one
    // simply waits a second.
    if (!c.heartbeats_stopped && tick % TICKS_PER_HEARTBEAT == 1 &&
        send_msg(channel(c.segment, SHM_HEARTBEAT),
                 heartbeat_message(c.network_suspended).c_str()) &&
        c.network_suspended != c.network_suspended_sent) {
        // The job learns of the change from this heartbeat, not from the
        // scenario's moment: a latency is measured from here.
        record_network(c.events_fd, c.network_suspended);
        // Changed only after a successful send, so a change that met a full channel is still
        // recorded with the heartbeat that carries it.
        c.network_suspended_sent = c.network_suspended;
    }
}

// The first match wins: a suspended job asked to quit shows the request.
std::string display_state(const CLIENT_STATE& c) {
    if (c.vanished) return "client vanished";
    if (!c.request.empty()) return c.request + " requested";
    if (c.suspended) return "suspended";
    if (c.heartbeats_stopped) return "running, no heartbeats";
    return c.network_suspended ? "running, network suspended" : "running";
}

void display(const CLIENT_STATE& c, const RUN_RESULT& r, double elapsed) {
    if (!c.show_progress) return;
    double fraction = r.status.have_fraction ? r.status.fraction_done : -1;
    show_progress(stdout,
                  progress_line(fraction, r.status.current_cpu_time, elapsed, display_state(c)));
}

// As the client asks a job it wants gone: a vanished client cannot.
void ask_to_quit(CLIENT_STATE& c) {
    if (c.vanished) return;
    c.request = "quit";
    c.control_queue.push_back(control_message(ACTION_QUIT));
}

// What the job placed just before it ended: its final status, a last
// trickle.
void drain(CLIENT_STATE& c, RUN_RESULT& r) {
    if (c.vanished) return;
    for (int i = 0; i < 3; i++) take_messages(c, r);
}

}  // namespace

std::string heartbeat_message(bool network_suspended) {
    return network_suspended ? "<heartbeat/>\n<suspend_network/>\n" : "<heartbeat/>\n";
}

// Returns start_job's error, or 0 once the job has run, however it ended. Needs r.timed_out false
// on entry: otherwise kill_at, still 0, has the job killed on the first tick.
int run_job_once(CLIENT_STATE& c, RUN_RESULT& r) {
    const RUNNER_OPTIONS& o = *c.options;
    clear_end_files(o.slot_dir);
    clear_segment(c.segment.seg);
    c.control_queue.clear();
    // The drain of the previous run may have set this again.
    c.upload_status_pending = false;
    c.suspended = false;
    c.request.clear();

    double start = now_seconds();
    // Set by the first run only, so action times count across restarts of the job.
    if (c.session_start == 0) c.session_start = start;
    pid_t pid = 0;
    int retval = start_job(o.slot_dir, o.program, o.program_args, pid);
    if (retval) return retval;
    c.job = pid;
    record_job_start(c.events_fd, pid, run_number(c));
    int watch = watch_job(pid);
    double kill_at = 0;
    bool killed = false;

    for (int tick = 1;; tick++) {
        double now = now_seconds();
        play_due_actions(c, now);
        if (!c.vanished) {
            send_messages(c, tick);
            take_messages(c, r);
        }
        display(c, r, now - start);
        if (job_ended(pid, r.ending)) break;
        // A timeout of 0 means no limit. After a vanish no quit is sent, but the kill still
        // follows once the grace is over.
        if (o.timeout > 0 && now - start > o.timeout && !r.timed_out) {
            r.timed_out = true;
            ask_to_quit(c);
            kill_at = now + quit_grace(o.timeout);
        } else if (r.timed_out && now >= kill_at) {
            kill_job(pid, r.ending);
            killed = true;
            break;
        }
        // Waits for a fixed point counted from the start, so the work done in a tick does not add
        // up as drift: if tick 3 is done at 0.25 s, the wait is 0.05 s.
        wait_for_job(watch, start + tick * TICK - now_seconds());
    }
    // Reaped: the pid may be another process's soon.
    c.job = 0;
    if (watch >= 0) close(watch);
    // A job killed here had no chance to power off its VM. One that ended otherwise, even by a
    // signal, gets no such clean-up.
    if (killed) power_off_left_vms(o.slot_dir);
    record_job_exit(c.events_fd, pid, run_number(c), r.ending.exited,
                    r.ending.exited ? r.ending.exit_status : r.ending.signal, r.ending.max_rss_kb);
    drain(c, r);
    r.elapsed = now_seconds() - start;
    display(c, r, r.elapsed);
    if (c.show_progress) fputc('\n', stdout);
    read_end_files(o.slot_dir, r);
    return 0;
}
