/*
 * Turns integer codes into constant display texts. Each public function hands its own table and
 * fallback to one shared lookup, which scans the rows for an exact match. The tables are constant
 * and nothing is set up at run time, so calls can come in any order. The results are string
 * literals: a caller may keep the pointer but must not write to it or free it.
 */
#include "lib/text/state_names.h"

#include <cstddef>

namespace {

struct NAME_ROW {
    int value;
    const char* name;
};

// N is deduced from the array passed in, so adding a row needs no count to be kept in step. Rows
// are tried in order and the first match wins, so a repeated value would hide the later row.
// Values need not be sorted or contiguous.
template <size_t N>
const char* name_of(const NAME_ROW (&rows)[N], int value, const char* fallback) {
    for (const NAME_ROW& row : rows) {
        if (row.value == value) return row.name;
    }
    return fallback;
}

const NAME_ROW NETWORK_STATUS_NAMES[] = {
    {0, "online"},
    {1, "need connection"},
    {2, "don't need connection"},
    {3, "reference site lookup pending"},
};

const NAME_ROW RPC_REASON_NAMES[] = {
    {1, "Requested by user"},
    {2, "To report completed tasks"},
    {3, "To fetch work"},
    {4, "To send trickle-up message"},
    {5, "Requested by account manager"},
    {6, "Project initialization"},
    {7, "Requested by project"},
};

// Values up to 2048 are single bits, but 4096 to 4100 are consecutive codes. The lookup therefore
// compares whole values and tests no bits: 4097 finds its own row rather than 4096 combined with
// 1, while 3 and 64 match no row.
const NAME_ROW SUSPEND_REASON_NAMES[] = {
    {1, "on batteries"},
    {2, "computer is in use"},
    {4, "user request"},
    {8, "time of day"},
    {16, "CPU benchmarks in progress"},
    {32, "need disk space - check preferences"},
    {128, "no recent user activity"},
    {256, "initial delay"},
    {512, "an exclusive app is running"},
    {1024, "CPU is busy"},
    {2048, "network transfer limit exceeded"},
    {4096, "requested by operating system"},
    {4097, "not connected to WiFi network"},
    {4098, "battery low"},
    {4099, "battery thermal protection"},
    {4100, "GUI not active"},
};

const NAME_ROW RUN_MODE_NAMES[] = {
    {1, "always"},
    {2, "according to prefs"},
    {3, "never"},
};

const NAME_ROW BATTERY_STATE_NAMES[] = {
    {1, "discharging"},
    {2, "charging"},
    {3, "full"},
    {4, "overheated"},
};

const NAME_ROW RESULT_STATE_NAMES[] = {
    {0, "new"},       {1, "downloading"}, {2, "downloaded"}, {3, "compute error"},
    {4, "uploading"}, {5, "uploaded"},    {6, "aborted"},    {7, "upload failed"},
};

const NAME_ROW SCHEDULER_STATE_NAMES[] = {
    {0, "uninitialized"},
    {1, "preempted"},
    {2, "scheduled"},
};

const NAME_ROW TASK_STATE_NAMES[] = {
    {0, "UNINITIALIZED"}, {1, "EXECUTING"},     {2, "EXITED"},        {3, "WAS_SIGNALED"},
    {4, "EXIT_UNKNOWN"},  {5, "ABORT_PENDING"}, {6, "ABORTED"},       {7, "COULDNT_START"},
    {8, "QUIT_PENDING"},  {9, "SUSPENDED"},     {10, "COPY_PENDING"},
};

const NAME_ROW PROGRESS_STATE_NAMES[] = {
    {0, "uninitialized"}, {1, "in progress"}, {2, "completed"}, {3, "aborted"}, {4, "retired"},
};

}  // namespace

const char* network_status_name(int num) {
    return name_of(NETWORK_STATUS_NAMES, num, "unknown");
}

// The table starts at 1, so reason 0 gets the fallback, which has a capital letter here but not in
// suspend_reason_name.
const char* rpc_reason_name(int reason) {
    return name_of(RPC_REASON_NAMES, reason, "Unknown reason");
}

const char* suspend_reason_name(int reason) {
    return name_of(SUSPEND_REASON_NAMES, reason, "unknown reason");
}

const char* run_mode_name(int mode) {
    return name_of(RUN_MODE_NAMES, mode, "unknown");
}

const char* battery_state_name(int state) {
    return name_of(BATTERY_STATE_NAMES, state, "unknown");
}

const char* result_state_name(int state) {
    return name_of(RESULT_STATE_NAMES, state, "unknown");
}

const char* scheduler_state_name(int state) {
    return name_of(SCHEDULER_STATE_NAMES, state, "unknown");
}

const char* task_state_name(int state) {
    return name_of(TASK_STATE_NAMES, state, "Unknown");
}

const char* progress_state_name(int state) {
    return name_of(PROGRESS_STATE_NAMES, state, "unknown");
}
