#include "lib/text/state_names.h"

const char* network_status_name(int num) {
    switch (num) {
        case 0:
            return "online";
        case 1:
            return "need connection";
        case 2:
            return "don't need connection";
        case 3:
            return "reference site lookup pending";
        default:
            return "unknown";
    }
}

const char* rpc_reason_name(int reason) {
    switch (reason) {
        case 1:
            return "Requested by user";
        case 2:
            return "To report completed tasks";
        case 3:
            return "To fetch work";
        case 4:
            return "To send trickle-up message";
        case 5:
            return "Requested by account manager";
        case 6:
            return "Project initialization";
        case 7:
            return "Requested by project";
        default:
            return "Unknown reason";
    }
}

const char* suspend_reason_name(int reason) {
    switch (reason) {
        case 1:
            return "on batteries";
        case 2:
            return "computer is in use";
        case 4:
            return "user request";
        case 8:
            return "time of day";
        case 16:
            return "CPU benchmarks in progress";
        case 32:
            return "need disk space - check preferences";
        case 128:
            return "no recent user activity";
        case 256:
            return "initial delay";
        case 512:
            return "an exclusive app is running";
        case 1024:
            return "CPU is busy";
        case 2048:
            return "network transfer limit exceeded";
        case 4096:
            return "requested by operating system";
        case 4097:
            return "not connected to WiFi network";
        case 4098:
            return "battery low";
        case 4099:
            return "battery thermal protection";
        case 4100:
            return "GUI not active";
        default:
            return "unknown reason";
    }
}

const char* run_mode_name(int mode) {
    switch (mode) {
        case 1:
            return "always";
        case 2:
            return "according to prefs";
        case 3:
            return "never";
        default:
            return "unknown";
    }
}

const char* battery_state_name(int state) {
    switch (state) {
        case 1:
            return "discharging";
        case 2:
            return "charging";
        case 3:
            return "full";
        case 4:
            return "overheated";
        default:
            return "unknown";
    }
}

const char* result_state_name(int state) {
    switch (state) {
        case 0:
            return "new";
        case 1:
            return "downloading";
        case 2:
            return "downloaded";
        case 3:
            return "compute error";
        case 4:
            return "uploading";
        case 5:
            return "uploaded";
        case 6:
            return "aborted";
        case 7:
            return "upload failed";
        default:
            return "unknown";
    }
}

const char* scheduler_state_name(int state) {
    switch (state) {
        case 0:
            return "uninitialized";
        case 1:
            return "preempted";
        case 2:
            return "scheduled";
        default:
            return "unknown";
    }
}

const char* task_state_name(int state) {
    switch (state) {
        case 0:
            return "UNINITIALIZED";
        case 1:
            return "EXECUTING";
        case 2:
            return "EXITED";
        case 3:
            return "WAS_SIGNALED";
        case 4:
            return "EXIT_UNKNOWN";
        case 5:
            return "ABORT_PENDING";
        case 6:
            return "ABORTED";
        case 7:
            return "COULDNT_START";
        case 8:
            return "QUIT_PENDING";
        case 9:
            return "SUSPENDED";
        case 10:
            return "COPY_PENDING";
        default:
            return "Unknown";
    }
}

const char* progress_state_name(int state) {
    switch (state) {
        case 0:
            return "uninitialized";
        case 1:
            return "in progress";
        case 2:
            return "completed";
        case 3:
            return "aborted";
        case 4:
            return "retired";
        default:
            return "unknown";
    }
}
