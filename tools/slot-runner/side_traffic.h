// The files the job leaves for the client beside its notices on channel 6,
// and what the client leaves in return: trickle_up.xml collected, upload
// requests (velto_ufr_<name>) answered with velto_ufs_<name>, and the marker
// files of a run's ending.
#pragma once

#include <string>

#include "scenario.h"
#include "session_result.h"

// Moves <slot_dir>/trickle_up.xml to <collect_dir>/trickle_up_<n>.xml (n
// counting from 1 over the session) and records it. 0 when collected; -161
// when there is no file; -109 when it cannot be moved.
int collect_trickle(const std::string& slot_dir, const std::string& collect_dir, int run,
                    SESSION_RESULT& result);

// Answers every velto_ufr_<name> request in the slot: copies the file with
// that logical name to <collect_dir>/upload_<name> when it exists, writes
// velto_ufs_<name> holding "<status>N</status>" (N from the scenario),
// removes the request and records it. Returns how many were answered, or
// -108 when a status file cannot be written.
int answer_upload_requests(const std::string& slot_dir, const std::string& collect_dir,
                           const SCENARIO& scenario, int run, SESSION_RESULT& result);

// Removes the ending marker files a previous run left, so that a run's
// result is its own. 0 or -110.
int clear_end_files(const std::string& slot_dir);

// Reads velto_finish_called and velto_temporary_exit into r (the delay from
// the temporary exit's first line).
void read_end_files(const std::string& slot_dir, RUN_RESULT& r);
