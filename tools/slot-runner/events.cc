/*
 * Appends one stamped line per event to a descriptor the caller keeps. The record_ functions only
 * build the event's text; record puts the time in front and writes the line. A negative descriptor
 * turns each of them into a no-op, so callers need not check whether recording is on.
 */
#include "events.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace {

void record(int fd, const std::string& text) {
    if (fd < 0) return;
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds are cut to microseconds and padded to six digits: 5 s and 1234000 ns give
    // "5.001234 ".
    char stamp[64];
    snprintf(stamp, sizeof(stamp), "%lld.%06ld ", static_cast<long long>(ts.tv_sec),
             ts.tv_nsec / 1000);
    // One write a line: other processes may append to the same file.
    std::string line = stamp + text + "\n";
    // A failed write loses the line; the caller is not told.
    ssize_t put = write(fd, line.data(), line.size());
    (void)put;
}

}  // namespace

int open_events_file(const std::string& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

std::string request_name(const std::string& message) {
    size_t start = message.find('<');
    if (start == std::string::npos) return message;
    // For "<suspend/>" start is 0 and end is 8, so seven characters from index 1 are kept:
    // "suspend". A tag with no end mark gives the rest of the message.
    size_t end = message.find_first_of("/> \n", start + 1);
    return message.substr(start + 1, end == std::string::npos ? end : end - start - 1);
}

void record_job_start(int fd, pid_t pid, int run) {
    record(fd, "job-start " + std::to_string(pid) + " " + std::to_string(run));
}

void record_request(int fd, const std::string& message) {
    record(fd, "request " + request_name(message));
}

void record_request_taken(int fd, const std::string& message) {
    record(fd, "request-taken " + request_name(message));
}

void record_network(int fd, bool suspended) {
    record(fd, suspended ? "network off" : "network on");
}

void record_job_exit(int fd, pid_t pid, int run, bool exited, int code, long max_rss_kb) {
    record(fd, "job-exit " + std::to_string(pid) + " " + std::to_string(run) +
                   (exited ? " status=" : " signal=") + std::to_string(code) +
                   " maxrss_kb=" + std::to_string(max_rss_kb));
}
