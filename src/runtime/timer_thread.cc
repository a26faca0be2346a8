// The timer thread (every 0.1 s: heartbeats, control requests, and once a
// second the checkpoint countdown, client liveness and the side traffic),
// the worker's SIGALRM handler and the critical sections.
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "diagnostics/diagnostics.h"
#include "lib/util/clock.h"
#include "process/process_control.h"
#include "runtime/client_messages.h"
#include "runtime/message_prefix.h"
#include "runtime/runtime.h"
#include "runtime/shm_segment.h"
#include "runtime/status_message.h"
#include "runtime/termination_signals.h"
#include "runtime/timer_steps.h"

namespace {

// The whole timer path runs on this stack, the job's timer callback included, so buffers in it
// must stay small; timer_tick alone holds a message of SHM_MSG_SIZE (1023) bytes.
constexpr size_t TIMER_STACK_SIZE = 32768;
constexpr int TICKS_PER_SECOND = 10;
// Must be a multiple of TICKS_PER_SECOND: client_is_gone is reached only on ticks divisible by 10,
// so 100 probes about every 10 seconds, while 105 would match only every 210 ticks.
constexpr int CLIENT_PROBE_TICKS = 100;

void write_prefixed(const char* text) {
    char prefix[256];
    fprintf(stderr, "%s%s", runtime_message_prefix(prefix, sizeof(prefix)), text);
}

// A worker held in its handler may own the stream's lock: then the stream
// stays as it is rather than the timer thread waiting for it forever.
void flush_if_free(FILE* f) {
    if (ftrylockfile(f) != 0) return;
    fflush_unlocked(f);
    funlockfile(f);
}

// The timer thread's only way to end the process: the worker does it at its
// next SIGALRM.
void request_worker_exit(int status) {
    RUNTIME_STATE& s = runtime_state();
    if (s.has_child_processes) kill_descendants(0);
    flush_if_free(stdout);
    flush_if_free(stderr);
    // Status before flag: worker_timer_handler reads the status as soon as it sees the flag.
    s.worker_exit_status = status;
    s.worker_exit_requested = true;
}

// A termination signal is a quit, carried out as one. False when the
// worker was asked to exit.
bool quit_on_signal(int signal) {
    RUNTIME_STATE& s = runtime_state();
    char line[64];
    snprintf(line, sizeof(line), " Received %s - quitting\n", termination_signal_name(signal));
    write_prefixed(line);
    runtime_status().quit_request = 1;
    // The signal handler may only make atomic stores, so the notification has to come from this
    // thread. Inside a critical section the quit stays recorded, and end_critical_section carries
    // it out.
    notify_client_request();
    if (s.act_on_requests && s.critical_section_depth == 0) {
        request_worker_exit(0);
        return false;
    }
    return true;
}

double timer_cpu_time() {
    RUNTIME_STATE& s = runtime_state();
    // CPU time carried in from before this process counts too: 120 s initially and 30 s used here
    // give 150.
    double cpu = process_cpu_time() + s.initial_cpu_time;
    s.last_cpu_time = cpu;
    return cpu;
}

// The once-a-second work. False when the worker was asked to exit.
bool second_tick() {
    RUNTIME_STATE& s = runtime_state();
    SHARED_RUNTIME_STATUS& status = runtime_status();
    // The countdown runs only while no checkpoint is allowed. With 1 second left, this tick brings
    // it to 0 and allows one.
    if (!s.checkpoint_allowed && --s.seconds_until_checkpoint <= 0) s.checkpoint_allowed = true;
    if (s.watch_client && client_is_gone()) {
        write_prefixed(" timer handler: client dead, exiting\n");
        if (s.act_on_requests && s.critical_section_depth == 0) {
            request_worker_exit(0);
            return false;
        }
        // The job cannot be ended now, so the loss is recorded; an acting runtime exits with 0
        // once the critical section ends.
        status.no_heartbeat = 1;
        notify_client_request();
    }
    if (s.timer_sends_status && !status.suspended) {
        double cpu = timer_cpu_time();
        send_timer_status(cpu, s.last_checkpoint_cpu_time);
    }
    SHM_SEGMENT* segment = runtime_segment();
    if (segment) trickle_notice_step(segment);
    // Read once, so that the pointer tested is the one called even if the job changes it in
    // between.
    void (*callback)() = s.timer_callback;
    if (callback) callback();
    if (segment) announcement_step(segment);
    return true;
}

void* timer_thread(void*) {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    // SIGALRM must reach the worker: its handler sleeps while the job is suspended, and here that
    // would stall the very thread that reads the resume.
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    for (;;) {
        sleep_seconds(0.1);
        if (!guarded_timer_tick()) return nullptr;
    }
}

// Out of a thread's function an exception aborts the process, with the VM
// left running.
void record_timer_failure(const char* what) {
    RUNTIME_STATE& s = runtime_state();
    // Only the first failure is kept. The flag is set after the text is complete, so
    // runtime_timer_failure does not hand out a half-written message.
    if (s.timer_failed) return;
    snprintf(s.timer_failure, sizeof(s.timer_failure), "timer thread: %s", what);
    s.timer_failed = true;
    // The fixed words around the failure text take 23 characters, so 32 extra bytes hold them.
    char line[sizeof(s.timer_failure) + 32];
    snprintf(line, sizeof(line), " Unexpected failure (%s)\n", s.timer_failure);
    write_prefixed(line);
}

}  // namespace

// One tick: a pending signal first, then at most one message from each watched channel, then on
// every tenth tick the once-a-second work. False means the worker was asked to exit and the thread
// must end; a stopped timer still returns true.
bool timer_tick() {
    RUNTIME_STATE& s = runtime_state();
    if (s.timer_stopped) return true;
    // One last status goes out, then timer_stopped makes later ticks return before they touch the
    // segment.
    if (s.finishing) {
        if (s.timer_sends_status) {
            double cpu = timer_cpu_time();
            send_timer_status(cpu, s.last_checkpoint_cpu_time);
        }
        s.timer_stopped = true;
        return true;
    }
    int tick = ++s.tick_count;
    if (!runtime_status().suspended) s.running_tick_count++;
    int signal = take_termination_signal();
    if (signal && !quit_on_signal(signal)) return false;
    SHM_SEGMENT* segment = runtime_segment();
    if (segment) {
        char message[SHM_MSG_SIZE];
        // The condition comes before receive_msg because receiving empties the channel; the other
        // way round, an unwatched message would be taken and lost. The buffer is shared, as each
        // message is handled before the next is received.
        if (s.watch_client && receive_msg(&segment->channels[SHM_HEARTBEAT], message)) {
            handle_heartbeat(message);
        }
        if (trickle_down_watching() && receive_msg(&segment->channels[SHM_TRICKLE_DOWN], message)) {
            handle_trickle_down_message(message);
        }
        if (s.accept_control_requests && receive_msg(&segment->channels[SHM_CONTROL], message)) {
            if (!handle_control_message(message)) return false;
        }
    }
    if (tick % TICKS_PER_SECOND != 0) return true;
    return second_tick();
}

// An exception gives up the rest of its tick only; true keeps the thread running for the next one.
bool guarded_timer_tick() {
    try {
        return timer_tick();
    } catch (const std::exception& e) {
        record_timer_failure(e.what());
    } catch (...) {
        record_timer_failure("unknown exception");
    }
    return true;
}

const char* runtime_timer_failure() {
    RUNTIME_STATE& s = runtime_state();
    return s.timer_failed ? s.timer_failure : nullptr;
}

int start_timer_thread() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, TIMER_STACK_SIZE);
    pthread_t thread;
    int retval = pthread_create(&thread, &attr, timer_thread, nullptr);
    pthread_attr_destroy(&attr);
    if (retval) {
        char prefix[256];
        fprintf(stderr, "%s start_timer_thread(): pthread_create(): %d",
                runtime_message_prefix(prefix, sizeof(prefix)), retval);
        // pthread_create returns the error number itself and leaves errno alone.
        return retval;
    }
    pthread_detach(thread);
    return 0;
}

void handle_heartbeat(const char* message) {
    RUNTIME_STATE& s = runtime_state();
    SHARED_RUNTIME_STATUS& status = runtime_status();
    HEARTBEAT_MESSAGE m = parse_heartbeat_message(message);
    int was_suspended = status.network_suspended;
    // A message that does not mention the network lifts an earlier network suspension; the job is
    // notified only if the value changed.
    status.network_suspended = 0;
    if (m.heartbeat) s.heartbeat_deadline = s.tick_count + HEARTBEAT_GIVEUP_TICKS;
    if (m.has_wss) status.wss = m.wss;
    if (m.has_max_wss) status.max_wss = m.max_wss;
    if (m.has_suspend_network) status.network_suspended = m.suspend_network ? 1 : 0;
    if (status.network_suspended != was_suspended) notify_client_request();
}

bool client_is_gone() {
    RUNTIME_STATE& s = runtime_state();
    int pid = s.client_pid;
    if (pid) {
        if (s.tick_count % CLIENT_PROBE_TICKS != 0) return false;
        // Signal 0 only tests for existence. A failure other than ESRCH, such as EPERM, still
        // means the process is there.
        if (kill(pid, 0) == 0 || errno != ESRCH) return false;
        write_prefixed(" VELTO client no longer exists - exiting\n");
        return true;
    }
    // The deadline tick itself still counts as alive. If the allowance were 300 ticks, a heartbeat
    // at tick 1200 would last through 1500, and the check at 1510 would fail.
    if (s.tick_count <= s.heartbeat_deadline) return false;
    write_prefixed(" No heartbeat from client for 30 sec - exiting\n");
    return true;
}

bool handle_control_message(const char* message) {
    RUNTIME_STATE& s = runtime_state();
    SHARED_RUNTIME_STATUS& status = runtime_status();
    bool act = s.act_on_requests != 0;
    CONTROL_MESSAGE m = parse_control_message(message);
    // Guards suspended and suspend_pending together against end_critical_section, which turns a
    // pending suspend into a real one.
    std::unique_lock<std::mutex> guard(s.control_mutex);
    if (m.suspend) {
        if (!act) {
            status.suspended = 1;
        } else if (s.critical_section_depth > 0) {
            s.suspend_pending = true;
        } else {
            status.suspended = 1;
            s.suspend_pending = false;
            // No waiting here: this thread must go on to read the resume.
            suspend_activities(false);
        }
    }
    if (m.resume) {
        if (act) {
            if (status.suspended && s.has_child_processes) suspend_or_resume_descendants(true);
            // A suspend still waiting for the critical section to end is simply cancelled; nothing
            // was stopped yet.
            if (!status.suspended && s.suspend_pending) s.suspend_pending = false;
        }
        status.suspended = 0;
    }
    // A quit recorded earlier, during a critical section, is also acted on here. Quit is tested
    // before abort, so a message with both exits with 0.
    if (status.quit_request || m.quit) {
        status.quit_request = 1;
        if (act && s.critical_section_depth == 0) {
            guard.unlock();
            request_worker_exit(0);
            return false;
        }
    }
    if (status.abort_request || m.abort) {
        status.abort_request = 1;
        if (act && s.critical_section_depth == 0) {
            mark_aborted();
            guard.unlock();
            request_worker_exit(ABORT_EXIT_STATUS);
            return false;
        }
    }
    if (m.reread_app_info) status.reread_app_info = 1;
    if (m.network_available) s.network_available = 1;
    // After the flags, so that the woken worker finds them set.
    if (m.suspend || m.resume || m.quit || m.abort) notify_client_request();
    return true;
}

void end_critical_section() {
    RUNTIME_STATE& s = runtime_state();
    int depth = s.critical_section_depth;
    // Lowers the depth by one but not below 0, so a surplus call does no harm to the count. A
    // failed exchange reloads depth and tries again.
    while (depth > 0 && !s.critical_section_depth.compare_exchange_weak(depth, depth - 1)) {
    }
    if (s.critical_section_depth > 0 || !s.act_on_requests) return;
    SHARED_RUNTIME_STATUS& status = runtime_status();
    if (status.no_heartbeat) runtime_exit(0);
    if (status.quit_request) runtime_exit(0);
    if (status.abort_request) runtime_exit(ABORT_EXIT_STATUS);
    std::unique_lock<std::mutex> guard(s.control_mutex);
    if (!s.suspend_pending) return;
    s.suspend_pending = false;
    status.suspended = 1;
    // Released before the wait: the timer thread needs this mutex to handle the resume that ends
    // it.
    guard.unlock();
    suspend_activities(true);
}

void suspend_activities(bool wait) {
    if (runtime_state().has_child_processes) suspend_or_resume_descendants(false);
    if (!wait) return;
    // An exit the timer thread asked for ends the wait: that thread is gone
    // and no resume can come any more. The next SIGALRM carries the exit out.
    while (runtime_status().suspended && !runtime_state().worker_exit_requested) sleep_seconds(1);
}

void worker_timer_handler(int) {
    // The handler can interrupt the worker between a failed call and its look at errno, so errno
    // is put back at the end.
    int saved_errno = errno;
    RUNTIME_STATE& s = runtime_state();
    take_cpu_snapshot();
    if (s.worker_exit_requested) runtime_exit_in_handler(s.worker_exit_status);
    if (s.act_on_requests) {
        // A quit, abort or lost client while suspended ends the timer thread,
        // so no resume will ever be read: the wait must end for the exit.
        while (runtime_status().suspended && !s.worker_exit_requested) {
            // A critical section must run to its end, so the worker is let go;
            // end_critical_section deals with what is pending.
            if (s.critical_section_depth > 0) break;
            sleep_seconds(1);
        }
        // Tested again because the exit may have been requested during the wait.
        if (s.worker_exit_requested) runtime_exit_in_handler(s.worker_exit_status);
    }
    errno = saved_errno;
}
