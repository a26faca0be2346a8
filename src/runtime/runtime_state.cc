#include "runtime/runtime_state.h"

#include <sys/resource.h>

#include "lib/util/checked_number.h"
#include "runtime/init_data_store.h"
#include "runtime/runtime.h"

namespace {
std::atomic<SHM_SEGMENT*> segment_in_use{nullptr};
}  // namespace

bool is_standalone() {
    return segment_in_use.load(std::memory_order_acquire) == nullptr;
}

SHM_SEGMENT* runtime_segment() {
    return segment_in_use.load(std::memory_order_acquire);
}

// The release store pairs with the acquire loads above: a thread that sees the pointer also sees
// what was written before it was set.
void set_runtime_segment(SHM_SEGMENT* segment) {
    segment_in_use.store(segment, std::memory_order_release);
}

RUNTIME_STATE& runtime_state() {
    static RUNTIME_STATE* state = new RUNTIME_STATE;
    return *state;
}

double process_cpu_time() {
    return runtime_state().process_cpu_time;
}

// On failure the previous snapshot stays. User time of 2 s 500000 us plus system time of 0 s
// 250000 us gives 2.75.
void take_cpu_snapshot() {
    struct rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) != 0) return;
    runtime_state().process_cpu_time = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1000000.0 +
                                       ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1000000.0;
}

int checkpoint_period() {
    int from_init_data = saturated_int(runtime_init_data().checkpoint_period);
    int minimum = runtime_state().min_checkpoint_period;
    int period = from_init_data > minimum ? from_init_data : minimum;
    return period == 0 ? DEFAULT_CHECKPOINT_PERIOD : period;
}

// True obliges the caller to call checkpoint_completed, which leaves the critical section entered
// here; false changes nothing.
bool time_to_checkpoint() {
    RUNTIME_STATE& s = runtime_state();
    if (!s.checkpoint_allowed) return false;
    s.critical_section_depth++;
    return true;
}

int checkpoint_completed() {
    RUNTIME_STATE& s = runtime_state();
    double cpu = process_cpu_time() + runtime_init_data().wu_cpu_time;
    s.last_cpu_time = cpu;
    s.last_checkpoint_cpu_time = cpu;
    s.seconds_until_checkpoint = checkpoint_period();
    end_critical_section();
    s.checkpoint_allowed = false;
    return 0;
}

void begin_critical_section() {
    runtime_state().critical_section_depth++;
}

int set_fraction_done(double fraction) {
    runtime_state().fraction_done = fraction;
    return 0;
}

double get_fraction_done() {
    return runtime_state().fraction_done;
}

int set_min_checkpoint_period(int seconds) {
    RUNTIME_STATE& s = runtime_state();
    s.min_checkpoint_period = seconds;
    // A failed exchange reloads remaining, so the loop tests the current value: asking for 60 with
    // 10 left gives 60, with 200 left changes nothing.
    int remaining = s.seconds_until_checkpoint;
    // The timer may count down meanwhile; only raise what is still lower.
    while (seconds > remaining &&
           !s.seconds_until_checkpoint.compare_exchange_weak(remaining, seconds)) {
    }
    return 0;
}

void set_network_bytes(double sent, double received) {
    runtime_state().bytes_sent = sent;
    runtime_state().bytes_received = received;
}

int get_last_cpu_time(double& cpu_time) {
    cpu_time = runtime_state().last_cpu_time;
    return 0;
}

double running_elapsed_time() {
    return runtime_state().running_tick_count * 0.1;
}

// Clearing network_available makes network_pending true until it is set nonzero again;
// release_network does not touch it.
void request_network() {
    runtime_state().want_network = 1;
    runtime_state().network_available = 0;
}

bool network_pending() {
    return runtime_state().network_available == 0;
}

void release_network() {
    runtime_state().want_network = 0;
}

void register_timer_callback(void (*callback)()) {
    runtime_state().timer_callback = callback;
}
