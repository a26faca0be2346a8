// The application runtime: the job's side of the VELTO client interface.
// Start-up in the slot directory, the three endings, the timer thread's
// services (checkpoint permission, critical sections, status reports,
// network wishes) and the client's requests as RUNTIME_STATUS flags.
//
// One instance per process. Unless said otherwise a function is for the
// job's own thread (the worker), the one that gets SIGALRM every 0.1 s.
#pragma once

#include <cstdint>

#include "runtime/runtime_state.h"
#include "runtime/runtime_status.h"

// Start-up options; nonzero means on. The runtime keeps its own copy.
struct RUNTIME_OPTIONS {
    int32_t primary_process = 0;          // hold velto_lockfile; write velto_finish_called
    int32_t watch_client = 0;             // heartbeats and client liveness (off when standalone)
    int32_t accept_control_requests = 0;  // read suspend, resume, quit, abort, ...
    int32_t timer_sends_status = 0;       // the timer thread reports status once a second
    int32_t act_on_requests = 0;          // the runtime suspends and ends the worker itself
    int32_t has_child_processes = 0;      // descendants are stopped and ended with the worker
};

// init_runtime, then the timer thread, the SIGALRM handler, the handler that
// takes SIGTERM, SIGINT and SIGHUP as a quit request (quit_request, carried
// out like the client's <quit/>) and the 0.1 s interval timer. 0, or the
// first failing step's error; the steps before it stay done (options
// copied, lock held, segment attached).
int init_options(const RUNTIME_OPTIONS& opts);

// Diagnostics with flags 0x227 unless already set up (their error is
// returned), then init_options with every option on but has_child_processes.
int init_runtime_defaults();

// The inner start-up of init_options: options, diagnostics, the lock (one
// 35-second wait, then a temporary exit of 600 s), the init data and the
// segment. 0 (a missing client means standalone, not an error), or the
// diagnostics' error. Not for outside callers.
int init_runtime(const RUNTIME_OPTIONS& opts);

// finish_message(status, nullptr, false).
[[noreturn]] void velto_finish(int status);

// The normal ending: fraction 1, a line on standard error, the timer's final
// status, a 2-second pause, velto_finish_called (primary process only), then
// runtime_exit(status). message may be null.
[[noreturn]] void finish_message(int status, const char* message, bool is_notice);

// Asks the client to restart the job after delay_seconds: writes
// velto_temporary_exit and ends with status 0. reason may be null. Returns
// -108 when the file cannot be created or written whole (none is left then);
// the process then goes on.
int temporary_exit(int delay_seconds, const char* reason, bool is_notice);

// The last step of every ending: releases and deletes the lock, ends the
// descendants when asked to, finishes diagnostics, flushes, hands status to
// the fatal-signal handler and exits with it.
[[noreturn]] void runtime_exit(int status);

// Creates the timer thread (32 KiB stack). 0, or pthread_create's error
// after a line on standard error. Called by init_options.
int start_timer_thread();

// True once the checkpoint countdown has run out; the caller is then inside
// a critical section until checkpoint_completed.
bool time_to_checkpoint();

// Records the checkpoint's CPU time, restarts the countdown and leaves the
// critical section time_to_checkpoint entered. Returns 0.
int checkpoint_completed();

// While inside a critical section (depth above 0) and act_on_requests is on,
// quit, abort, client loss and suspend wait. end_critical_section carries
// out what waited once the depth is back at 0; it may end the process.
void begin_critical_section();
void end_critical_section();

// The job's status report on the status channel. 0 when placed or when
// standalone; -103 when the channel is full (the report is dropped and the
// waiting message stays).
int report_app_status(double cpu_time, double checkpoint_cpu_time, double fraction_done);
int report_app_status_ex(double cpu_time, double checkpoint_cpu_time, double fraction_done,
                         int other_pid, double bytes_sent, double bytes_received);

// The fraction the timer's status reports (mapped into the init data's
// range); -1 until set. set returns 0.
int set_fraction_done(double fraction);
double get_fraction_done();

// A minimum checkpoint period in seconds; a value above the remaining
// countdown raises it. Returns 0.
int set_min_checkpoint_period(int seconds);

// Byte counts the timer's status reports (0 leaves them out).
void set_network_bytes(double sent, double received);

// CPU seconds at the last status or checkpoint. Returns 0.
int get_last_cpu_time(double& cpu_time);

// Seconds the timer has run while not suspended.
double running_elapsed_time();

// Network wishes: the timer's status carries want_network while requested;
// network_pending is true until the client sends <network_available/>.
void request_network();
bool network_pending();
void release_network();

// Sleeps like sleep_seconds with the worker's SIGALRM held: the ticks that
// come meanwhile are handled once, when the sleep ends, instead of waking
// the thread ten times a second. Only for a job that acts on the client's
// requests itself: with act_on_requests it is a plain sleep, since the
// handler must hold a suspended worker and carry out exits on time.
void sleep_quietly(double seconds);

// The client's requests end the worker's pacing wait: the timer thread
// calls notify_client_request when it records a suspend, resume, quit,
// abort, a change of network permission or the client's loss, and
// wait_for_client_request waits up to `seconds` for that, true when woken
// by it (a wake-up given while nobody waited ends the next wait at once;
// with no time left it only takes a wake-up already given).
void notify_client_request();
bool wait_for_client_request(double seconds);

// Called by the timer thread once a second; null removes it.
void register_timer_callback(void (*callback)());

// "timer thread: <what>" once an exception has left one of the timer
// thread's ticks, null before. The worker ends the job on it, as on an
// exception of its own.
const char* runtime_timer_failure();

// The marker "API_VERSION_7.5.0" naming this interface's version in the
// program file; start-up refers to it so that every static link keeps it.
extern "C" const char velto_api_version[];
