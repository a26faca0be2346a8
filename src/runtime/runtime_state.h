// The runtime's single process-wide instance: whether a client is attached,
// the segment it talks through, the options, the timer's counters and the
// values the two threads (the worker and the timer thread) hand each other.
// Start-up fills it; every other part of the runtime reads it. Everything
// both threads touch is atomic; the mutex guards the handling of control
// messages and the suspend hand-over.
#pragma once

#include <atomic>
#include <mutex>

#include "lib/fs/lock_file.h"

struct SHM_SEGMENT;

// No client: no shared segment, every message to the client is skipped.
bool is_standalone();

// The client's shared segment, null when standalone.
SHM_SEGMENT* runtime_segment();

// Start-up's record of the attachment: a segment (not standalone) or null
// (standalone).
void set_runtime_segment(SHM_SEGMENT* segment);

// Timer ticks between heartbeats before the client counts as gone (30 s).
constexpr int HEARTBEAT_GIVEUP_TICKS = 300;
// The checkpoint period when neither the init data nor the job sets one.
constexpr int DEFAULT_CHECKPOINT_PERIOD = 300;
// Exit status of a client abort.
constexpr int ABORT_EXIT_STATUS = 194;

struct RUNTIME_STATE {
    // The options as start-up copied them.
    std::atomic<int> primary_process{0};
    std::atomic<int> watch_client{0};
    std::atomic<int> accept_control_requests{0};
    std::atomic<int> timer_sends_status{0};
    std::atomic<int> act_on_requests{0};
    std::atomic<int> has_child_processes{0};

    // Set when a start-up found no client; it stays for the process.
    std::atomic<bool> went_standalone{false};

    // What the timer thread needs of the init data, copied at start-up so
    // that a re-read in the worker never races with it.
    std::atomic<int> client_pid{0};
    std::atomic<double> fraction_done_start{0};
    std::atomic<double> fraction_done_end{1};

    std::atomic<int> tick_count{0};
    std::atomic<int> running_tick_count{0};
    std::atomic<int> heartbeat_deadline{HEARTBEAT_GIVEUP_TICKS};

    std::atomic<int> seconds_until_checkpoint{DEFAULT_CHECKPOINT_PERIOD};
    std::atomic<bool> checkpoint_allowed{false};
    std::atomic<int> min_checkpoint_period{0};

    std::atomic<int> critical_section_depth{0};
    std::atomic<bool> suspend_pending{false};

    // User plus system seconds of the whole process at the last SIGALRM.
    std::atomic<double> process_cpu_time{0};
    std::atomic<double> initial_cpu_time{0};
    std::atomic<double> last_cpu_time{0};
    std::atomic<double> last_checkpoint_cpu_time{0};
    std::atomic<double> fraction_done{-1};

    std::atomic<int> want_network{0};
    std::atomic<int> network_available{1};
    std::atomic<double> bytes_sent{0};
    std::atomic<double> bytes_received{0};

    // The timer thread's request that the worker end the process.
    std::atomic<bool> worker_exit_requested{false};
    std::atomic<int> worker_exit_status{0};

    std::atomic<void (*)()> timer_callback{nullptr};

    std::atomic<bool> finishing{false};
    std::atomic<bool> timer_stopped{false};

    // What the first exception out of a tick said; set before the flag.
    char timer_failure[160] = {};
    std::atomic<bool> timer_failed{false};

    std::mutex control_mutex;

    // The worker's alone: taken at start-up, released at exit.
    LOCK_FILE lock;
};

// The instance. Never destroyed, so the timer thread may go on reading it
// while the process runs its exit handlers.
RUNTIME_STATE& runtime_state();

// Process CPU time of the last snapshot.
double process_cpu_time();
// Takes the snapshot (getrusage of the whole process); signal-safe.
void take_cpu_snapshot();

// The larger of the init data's checkpoint_period (whole seconds) and the
// job's minimum; 300 when that is 0.
int checkpoint_period();

// One iteration of the timer thread without its 0.1 s sleep. False when the
// thread is to end (it has asked the worker to exit). Timer thread only.
bool timer_tick();

// timer_tick with every exception caught: the first is logged and kept for
// the worker (runtime_timer_failure), and the thread ticks on so that the
// client's heartbeats and requests are still read while the worker ends the
// job. Timer thread only.
bool guarded_timer_tick();

// The timer's handling of one message from the heartbeat channel and from
// the control channel. handle_control_message is false when it asked the
// worker to exit. Timer thread only.
void handle_heartbeat(const char* message);
bool handle_control_message(const char* message);

// Whether the client is gone, by its process (every 100 ticks) or by the
// heartbeat deadline; writes the verdict's line when gone.
bool client_is_gone();

// The SIGALRM handler of the worker.
void worker_timer_handler(int signal);

// runtime_exit as the SIGALRM handler does it when the timer thread asked
// the worker to exit: async-signal-safe calls only (the lock released and
// deleted, the status handed to the fatal-signal handler, _exit), since the
// handler may have interrupted the worker inside malloc or stdio, where exit
// handlers and destructors could deadlock. The timer thread has already done
// what needs an ordinary context (descendants, buffered output).
[[noreturn]] void runtime_exit_in_handler(int status);

// Stops the descendants when asked to; with wait, holds the caller while
// suspended (1-second steps).
void suspend_activities(bool wait);
