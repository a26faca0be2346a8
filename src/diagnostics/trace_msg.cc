// Time-stamped trace lines, counted so that appended files can be cycled.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "diagnostics/diagnostics.h"

namespace {

// The local time in asctime form without its line end.
void time_text(char* buf, size_t len) {
    buf[0] = 0;
    time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local) || !asctime_r(&local, buf)) {
        buf[0] = 0;
        return;
    }
    buf[len - 1] = 0;
    if (char* nl = strrchr(buf, '\n')) *nl = 0;
    if (char* cr = strrchr(buf, '\r')) *cr = 0;
}

}  // namespace

int trace_msg(const char* format, ...) {
    int flags = diagnostics_flag_set(DIAG_TRACE_STDERR | DIAG_TRACE_STDOUT);
    if (!flags) return 0;
    char message[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    // asctime_r needs 26 bytes; the rest is headroom.
    char when[64];
    time_text(when, sizeof(when));

    DIAGNOSTICS_STATE& s = diagnostics_state();
    std::lock_guard<std::mutex> hold(diagnostics_stream_mutex());
    int retval = 0;
    if (flags & DIAG_TRACE_STDERR) {
        retval = fprintf(stderr, "[%s] TRACE: %s\n", when, message);
        if (retval > 0) s.stderr_bytes += retval;
    }
    if (flags & DIAG_TRACE_STDOUT) {
        retval = fprintf(stdout, "[%s] TRACE: %s\n", when, message);
        if (retval > 0) s.stdout_bytes += retval;
    }
    return retval;
}
