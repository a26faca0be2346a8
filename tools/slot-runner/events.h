// A time line of what the client saw, for measurements made from outside the
// job: when each run started and ended and when each control request was
// placed. One line an event, "<seconds> <event> <fields>", the seconds on
// the monotonic clock that every process of the host shares, so the lines can
// be set beside those of other programs.
#pragma once

#include <sys/types.h>

#include <string>

// Appends to path; -1 (and nothing is recorded) when it cannot be opened.
int open_events_file(const std::string& path);

// "job-start <pid> <run>"
void record_job_start(int fd, pid_t pid, int run);
// "request <name>", the name taken from the message's first tag
// ("<suspend/>" gives "suspend").
void record_request(int fd, const std::string& message);
// The job has taken that request off channel 0.
void record_request_taken(int fd, const std::string& message);
// "network off" or "network on": the heartbeat just placed on channel 4
// carries another permission than the one before it.
void record_network(int fd, bool suspended);
// "job-exit <pid> <run> status=<n>" or "... signal=<n>", then
// " maxrss_kb=<n>": the job's peak resident set over its whole run.
void record_job_exit(int fd, pid_t pid, int run, bool exited, int code, long max_rss_kb);

// The name of a control message: its first tag without "<", "/" and ">".
std::string request_name(const std::string& message);
