/*
 * Checks the code-to-text functions through one table of calls. Each row holds a function pointer,
 * a code and the exact text wanted, and a single loop makes the calls. The rows mix listed codes
 * with values outside the tables, so a change to the spelling of a fallback fails here too.
 */
#include "lib/text/state_names.h"

#include <gtest/gtest.h>

TEST(StateNames, NamesAndFallbacks) {
    // The functions share one signature, which lets a plain pointer select the one under test.
    // fn_name serves only the failure message, since a pointer would not tell which function
    // failed.
    struct Case {
        const char* (*fn)(int);
        const char* fn_name;
        int value;
        const char* want;
    } cases[] = {
        {network_status_name, "network", 0, "online"},
        {network_status_name, "network", 3, "reference site lookup pending"},
        {network_status_name, "network", 4, "unknown"},
        {network_status_name, "network", -1, "unknown"},
        {rpc_reason_name, "rpc", 1, "Requested by user"},
        {rpc_reason_name, "rpc", 7, "Requested by project"},
        {rpc_reason_name, "rpc", 0, "Unknown reason"},
        {suspend_reason_name, "suspend", 1, "on batteries"},
        {suspend_reason_name, "suspend", 32, "need disk space - check preferences"},
        {suspend_reason_name, "suspend", 2048, "network transfer limit exceeded"},
        {suspend_reason_name, "suspend", 4096, "requested by operating system"},
        {suspend_reason_name, "suspend", 4100, "GUI not active"},
        {suspend_reason_name, "suspend", 3, "unknown reason"},  // two bits at once
        {suspend_reason_name, "suspend", 64, "unknown reason"},
        {suspend_reason_name, "suspend", 0, "unknown reason"},
        {run_mode_name, "run_mode", 2, "according to prefs"},
        {run_mode_name, "run_mode", 0, "unknown"},
        {battery_state_name, "battery", 4, "overheated"},
        {battery_state_name, "battery", 5, "unknown"},
        {result_state_name, "result", 0, "new"},
        {result_state_name, "result", 7, "upload failed"},
        {result_state_name, "result", 8, "unknown"},
        {scheduler_state_name, "scheduler", 2, "scheduled"},
        {scheduler_state_name, "scheduler", 3, "unknown"},
        {task_state_name, "task", 0, "UNINITIALIZED"},
        {task_state_name, "task", 7, "COULDNT_START"},
        {task_state_name, "task", 10, "COPY_PENDING"},
        {task_state_name, "task", 11, "Unknown"},
        {progress_state_name, "progress", 4, "retired"},
        {progress_state_name, "progress", 5, "unknown"},
    };
    // EXPECT_STREQ compares characters, not addresses, and a failing row does not stop the rows
    // after it.
    for (const Case& c : cases) EXPECT_STREQ(c.fn(c.value), c.want) << c.fn_name << " " << c.value;
}
