// The two status messages on the status channel: the timer thread's (from
// the runtime's own values, the fraction mapped into the init data's range)
// and the job's (its arguments as given). Each text is built in a 1024-byte
// buffer with appends bounded by it, so an over-long text is cut there.
#pragma once

#include <string>

// The timer's values at one moment.
struct TIMER_STATUS_VALUES {
    double cpu_time = 0;
    double checkpoint_cpu_time = 0;
    bool want_network = false;
    double fraction_done = -1;  // below 0: not reported
    double fraction_done_start = 0;
    double fraction_done_end = 1;
    double bytes_sent = 0;
    double bytes_received = 0;
};

std::string timer_status_text(const TIMER_STATUS_VALUES& v);

std::string app_status_text(double cpu_time, double checkpoint_cpu_time, double fraction_done,
                            int other_pid, double bytes_sent, double bytes_received);

// The timer's message with the runtime's current values; dropped when the
// channel is full, skipped when standalone. Timer thread only.
void send_timer_status(double cpu_time, double checkpoint_cpu_time);
