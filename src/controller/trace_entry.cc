// The trace and replay records of VBoxManage runs, in the slot directory.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "controller/vbox_base.h"

namespace {

// One record per open, so a crash loses at most the record being written.
// Close-on-exec: the tools the wrapper starts must not hold the files.
// Non-blocking: a FIFO in its place is skipped, not waited on for ever.
void append_record(const char* name, const std::string& text) {
    int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
}

}  // namespace

void VBOX_BASE::write_trace_entry(const std::string& command_line, const std::string& output,
                                  int result) {
    append_record("vbox_replay.txt", command_line + "\n");

    time_t now = time(nullptr);
    struct tm local;
    char stamp[64] = "";
    if (localtime_r(&now, &local)) strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
    char head[128];
    snprintf(head, sizeof(head), "%s (%d): ", stamp, static_cast<int>(getpid()));
    char code[32];
    snprintf(code, sizeof(code), "%d", result);
    append_record("vbox_trace.txt", std::string(head) + "\nCommand: " + command_line +
                                        "\nExit Code: " + code + "\nOutput:\n" + output + "\n");
}
