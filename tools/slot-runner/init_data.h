// The init_data.xml the slot-runner gives the job: a record filled from the
// options and written with the runtime's own writer, and the changes a
// scenario makes before it asks the job to re-read the file.
#pragma once

#include <string>

#include "options.h"
#include "runtime/app_init_data.h"

// aid = cleared, then what the options say; shm_key and client_pid as given
// (client_pid 0 in heartbeat mode). velto_dir is the runner's own directory
// and project_dir the job folder (or the slot when there is none).
void fill_init_data(const RUNNER_OPTIONS& o, int shm_key, int client_pid, APP_INIT_DATA& aid);

// Writes aid to <slot_dir>/init_data.xml through a temporary file that is
// renamed over it, so a job re-reading the file never sees half of it.
// 0; -108 when the temporary file cannot be created; -103 when it cannot be
// written whole; -109 when the rename fails.
int write_init_data_file(const std::string& slot_dir, const APP_INIT_DATA& aid);

// Sets one value a scenario may change: cpu_usage_limit, max_bytes_sec_up,
// max_bytes_sec_down, daily_xfer_limit_mb (preferences), checkpoint_period
// or ncpus. 0; -126 for another name or a value that is not a number.
int apply_init_data_setting(APP_INIT_DATA& aid, const std::string& name, const std::string& value);
