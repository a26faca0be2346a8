// What the job reports on the status channel, as the client keeps it: the
// last value of every element seen, and how many messages came.
#pragma once

#include <string>

struct STATUS_VALUES {
    int messages = 0;
    bool have_cpu = false;  // any current_cpu_time seen
    double current_cpu_time = 0;
    double checkpoint_cpu_time = 0;
    bool have_fraction = false;
    double fraction_done = 0;
    int want_network = 0;
    int other_pid = 0;
    double bytes_sent = 0;
    double bytes_received = 0;
    std::string last_message;
};

// Takes one status message into v: each element found replaces its value,
// the others keep theirs (a message may leave fraction_done out).
void take_status_message(const char* message, STATUS_VALUES& v);
