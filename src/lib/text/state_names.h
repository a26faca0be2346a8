// Display names of the enumerations shared with the client. Each returns a
// constant text, with a fallback for any value not listed.
#pragma once

const char* network_status_name(int num);
const char* rpc_reason_name(int reason);
// One reason at a time; a combination of bits is "unknown reason".
const char* suspend_reason_name(int reason);
const char* run_mode_name(int mode);
const char* battery_state_name(int state);
const char* result_state_name(int state);
const char* scheduler_state_name(int state);
const char* task_state_name(int state);
const char* progress_state_name(int state);
