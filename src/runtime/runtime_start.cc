// Start-up: the options, the lock on velto_lockfile, the init data, the
// client's segment (or standalone), the timer thread and the interval timer.
#include <signal.h>
#include <sys/time.h>

#include <cstdio>

#include "diagnostics/diagnostics.h"
#include "lib/util/clock.h"
#include "runtime/init_data_store.h"
#include "runtime/message_prefix.h"
#include "runtime/runtime.h"
#include "runtime/shm_attach.h"
#include "runtime/termination_signals.h"

namespace {

const char* const LOCK_FILE_NAME = "velto_lockfile";
const char* const MMAP_FILE_NAME = "velto_mmap_file";
constexpr int LOCK_WAIT_SECONDS = 35;
constexpr int LOCK_TEMPORARY_EXIT_DELAY = 600;
constexpr long TIMER_INTERVAL_USEC = 100000;

// Pulls the version marker into every program that starts the runtime.
__attribute__((used)) const char* const api_version_marker = velto_api_version;

void copy_options(const RUNTIME_OPTIONS& opts) {
    RUNTIME_STATE& s = runtime_state();
    s.primary_process = opts.primary_process;
    s.watch_client = opts.watch_client;
    s.accept_control_requests = opts.accept_control_requests;
    s.timer_sends_status = opts.timer_sends_status;
    s.act_on_requests = opts.act_on_requests;
    s.has_child_processes = opts.has_child_processes;
}

// Two tries 35 s apart; a second refusal ends the process with a temporary
// exit (or, when its file cannot be written, with 0 alone), so this returns
// only with the lock held.
void acquire_lock() {
    LOCK_FILE& lock = runtime_state().lock;
    int retval = lock.lock(LOCK_FILE_NAME);
    if (!retval) return;
    char prefix[256];
    fprintf(stderr, "%s Can't acquire lockfile (%d) - waiting %ds\n",
            runtime_message_prefix(prefix, sizeof(prefix)), retval, LOCK_WAIT_SECONDS);
    sleep_seconds(LOCK_WAIT_SECONDS);
    retval = lock.lock(LOCK_FILE_NAME);
    if (!retval) return;
    fprintf(stderr, "%s Can't acquire lockfile (%d) - exiting\n",
            runtime_message_prefix(prefix, sizeof(prefix)), retval);
    retval = temporary_exit(LOCK_TEMPORARY_EXIT_DELAY, "Waiting to acquire lock", false);
    // Going on without the lock could run a second copy of the job in the
    // slot; ending with 0 and no finish file has the client start it later.
    fprintf(stderr, "%s Can't write velto_temporary_exit (%d) - exiting\n",
            runtime_message_prefix(prefix, sizeof(prefix)), retval);
    runtime_exit(0);
}

void attach_segment(const APP_INIT_DATA& aid) {
    RUNTIME_STATE& s = runtime_state();
    char prefix[256];
    if (s.went_standalone) {
        fprintf(stderr, "%s Standalone mode, so not using shared memory.\n",
                runtime_message_prefix(prefix, sizeof(prefix)));
        return;
    }
    SHM_SEGMENT* segment = nullptr;
    int retval = aid.shm_key == -1 ? attach_shmem_mmap(MMAP_FILE_NAME, &segment)
                                   : attach_shmem(aid.shm_key, &segment);
    if (retval || !segment) {
        set_runtime_segment(nullptr);
        // The number is always -1, whatever the attach said.
        fprintf(stderr, "%s Can't set up shared mem: %d. Will run in standalone mode.\n",
                runtime_message_prefix(prefix, sizeof(prefix)), -1);
        s.went_standalone = true;
        return;
    }
    set_runtime_segment(segment);
}

}  // namespace

int init_runtime(const RUNTIME_OPTIONS& opts) {
    RUNTIME_STATE& s = runtime_state();
    copy_options(opts);
    if (!diagnostics_initialized()) {
        int retval = init_diagnostics(DIAG_DEFAULT_FLAGS);
        if (retval) return retval;
    }
    SHARED_RUNTIME_STATUS& status = runtime_status();
    status.no_heartbeat = 0;
    status.suspended = 0;
    status.quit_request = 0;
    status.abort_request = 0;

    if (s.primary_process) acquire_lock();

    const APP_INIT_DATA& aid = runtime_init_data();
    if (load_init_data()) {
        s.went_standalone = true;
    } else {
        attach_segment(aid);
    }

    s.initial_cpu_time = aid.wu_cpu_time;
    s.fraction_done = -1;
    s.seconds_until_checkpoint = checkpoint_period();
    s.last_cpu_time = aid.wu_cpu_time;
    s.last_checkpoint_cpu_time = aid.wu_cpu_time;
    s.client_pid = aid.client_pid;
    s.fraction_done_start = aid.fraction_done_start;
    s.fraction_done_end = aid.fraction_done_end;

    if (is_standalone()) s.watch_client = 0;
    s.heartbeat_deadline = s.tick_count + HEARTBEAT_GIVEUP_TICKS;
    return 0;
}

int init_options(const RUNTIME_OPTIONS& opts) {
    int retval = init_runtime(opts);
    if (retval) return retval;
    retval = start_timer_thread();
    if (retval) return retval;

    struct sigaction sa = {};
    sa.sa_handler = worker_timer_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    retval = sigaction(SIGALRM, &sa, nullptr);
    if (retval) {
        perror("velto start_timer_thread() sigaction");
        return retval;
    }
    // After the lock: a start still waiting for it has nothing to save yet.
    retval = install_termination_handlers();
    if (retval) {
        perror("velto init_options() sigaction of the termination signals");
        return retval;
    }
    struct itimerval timer = {};
    timer.it_value.tv_usec = TIMER_INTERVAL_USEC;
    timer.it_interval.tv_usec = TIMER_INTERVAL_USEC;
    retval = setitimer(ITIMER_REAL, &timer, nullptr);
    if (retval) {
        perror("velto start_timer_thread() setitimer");
        return retval;
    }
    return 0;
}

int init_runtime_defaults() {
    if (!diagnostics_initialized()) {
        int retval = init_diagnostics(DIAG_DEFAULT_FLAGS);
        if (retval) return retval;
    }
    RUNTIME_OPTIONS opts;
    opts.primary_process = 1;
    opts.watch_client = 1;
    opts.accept_control_requests = 1;
    opts.timer_sends_status = 1;
    opts.act_on_requests = 1;
    opts.has_child_processes = 0;
    return init_options(opts);
}
