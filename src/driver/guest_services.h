// The small services that turn what the guest leaves in shared/ into runtime
// actions (trickle-up messages, uploads, progress, completion, temporary
// exit), hand the init data to the guest over the floppy, announce the
// forwarded web and remote-desktop ports, and apply the user's CPU and
// network limits. The driver calls them from start-up and the loop.
#pragma once

#include <string>

#include "controller/vbox_base.h"
#include "runtime/app_init_data.h"

// Trigger files: the job's completion_trigger_file /
// temporary_exit_trigger_file is set and a regular file is at its place in
// shared/. Anything else there is refused, with a log line the first time.
bool vm_completion_file_present(const VBOX_BASE& vm);
bool vm_temporary_exit_file_present(const VBOX_BASE& vm);

// Line 1 the code (0 stays 0, any other value is 1) or the delay (as read),
// line 2 the notice flag (untouched when missing), the rest the message,
// line ends included. code/delay and message are reset first; an unreadable
// file leaves them so.
void read_completion_file(int& code, bool& is_notice, std::string& message, const VBOX_BASE& vm);
void read_temporary_exit_file(int& delay, bool& is_notice, std::string& message,
                              const VBOX_BASE& vm);
void delete_temporary_exit_file(const VBOX_BASE& vm);

// Sends each trickle trigger file found in shared/ as a trickle-up (variety =
// its name), in list order, one at a time: a file is removed only once its
// trickle was handed to the runtime, and nothing is handed over while the
// client has not collected the previous trickle (trickle_up.xml present).
void relay_trickle_files(VBOX_BASE& vm);

// Requests each intermediate upload once its file is in shared/ and follows
// the client's verdict (the records' flags).
void relay_intermediate_uploads(VBOX_BASE& vm);

// The last number in the last 32 bytes of the fraction-done file, clamped to
// 0..1; fraction untouched when the file cannot be opened.
void read_fraction_done_file(double& fraction, const VBOX_BASE& vm);

// A "cpu_time" trickle carrying the elapsed time every trickle_period
// seconds of elapsed time; waits while the previous trickle is uncollected.
void send_cpu_time_trickle(double elapsed_time, double trickle_period);
// Process start state of the CPU-time trickle (tests).
void reset_cpu_time_trickle();

// The CPU cap and network limit from the preferences.
void apply_throttles(const APP_INIT_DATA& init_data, VBOX_BASE& vm);
// The CPU cap a cpu_usage_limit gives (0 -> 100, below 1 -> 1, cut).
int cpu_usage_percent(double cpu_usage_limit);
// The network limit in KB/s the two byte rates give; 0 = none.
int network_limit_kbps(double max_bytes_sec_up, double max_bytes_sec_down);

// The init data onto the floppy when the job enables it: init_data.xml, or
// the six NAME=value lines with enable_murv_dataformat.
void send_init_data_to_guest(const APP_INIT_DATA& init_data, VBOX_BASE& vm);
std::string murv_init_data_payload(const APP_INIT_DATA& init_data);

// The web application's and the remote desktop's addresses to the client.
void announce_web_application(const VBOX_BASE& vm);
void announce_remote_desktop(const VBOX_BASE& vm);
