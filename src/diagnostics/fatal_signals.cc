// Fatal-signal handling. Everything the handler calls is async-signal-safe
// except the two stream writes the design puts through standard error, which
// is unbuffered, so they reach the descriptor at once.
#include "diagnostics/fatal_signals.h"

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "diagnostics/diagnostics.h"
#include "lib/text/error_codes.h"

namespace {

std::atomic<int> exit_code{DIAG_DEFAULT_SIGNAL_EXIT};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the exit code");

constexpr int MAX_FRAMES = 64;

// n in decimal into buf (at least 12 bytes), NUL-terminated; snprintf is
// not safe in a handler.
void format_decimal(int n, char* buf) {
    long long v = n;
    if (v < 0) {
        *buf++ = '-';
        v = -v;
    }
    char tmp[12];
    int len = 0;
    do {
        tmp[len++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    for (int i = 0; i < len; i++) buf[i] = tmp[len - 1 - i];
    buf[len] = 0;
}

void write_fd2(const char* s) {
    size_t len = strlen(s);
    while (len > 0) {
        ssize_t n = write(STDERR_FILENO, s, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        s += n;
        len -= static_cast<size_t>(n);
    }
}

// The signal's line; false for the signals after which the process goes on.
bool write_signal_line(int signal) {
    const char* line = nullptr;
    bool fatal = true;
    switch (signal) {
        case SIGHUP:
            line = "SIGHUP: terminal line hangup\n";
            fatal = false;
            break;
        case SIGINT:
            line = "SIGINT: interrupt program\n";
            break;
        case SIGILL:
            line = "SIGILL: illegal instruction\n";
            break;
        case SIGABRT:
            line = "SIGABRT: abort called\n";
            break;
        case SIGBUS:
            line = "SIGBUS: bus error\n";
            break;
        case SIGSEGV:
            line = "SIGSEGV: segmentation violation\n";
            break;
        case SIGPIPE:
            line = "SIGPIPE: write on a pipe with no reader\n";
            fatal = false;
            break;
        case SIGSYS:
            line = "SIGSYS: system call given invalid argument\n";
            break;
        default:
            break;
    }
    if (line) {
        fputs(line, stderr);
    } else {
        char number[12];
        format_decimal(signal, number);
        char text[48] = "unknown signal ";
        strcat(text, number);
        strcat(text, "\n");
        fputs(text, stderr);
    }
    return fatal;
}

void write_stack_trace() {
    void* frames[MAX_FRAMES];
    int n = backtrace(frames, MAX_FRAMES);
    char number[12] = "";
    if (n > 0) format_decimal(n, number);
    write_fd2("Stack trace (");
    write_fd2(number);
    write_fd2(" frames):\n");
    if (n > 0) backtrace_symbols_fd(frames, n, STDERR_FILENO);
}

}  // namespace

extern "C" void velto_catch_signal(int signal) {
    int saved_errno = errno;
    if (!write_signal_line(signal)) {
        // The interrupted call must still see its own error (EPIPE).
        errno = saved_errno;
        return;
    }
    write_stack_trace();
    fputs("\nExiting...\n", stderr);
    _exit(exit_code.load());
}

int install_fatal_signal_handlers() {
    static const int signals[] = {SIGILL, SIGABRT, SIGBUS, SIGSEGV, SIGSYS, SIGPIPE};
    // backtrace loads its unwinder on first use, which allocates: do that
    // now rather than inside the handler.
    void* warm_up[1];
    backtrace(warm_up, 1);
    for (int sig : signals) {
        struct sigaction action;
        if (sigaction(sig, nullptr, &action) != 0) return ERR_SIGNAL_OP;
        bool siginfo = (action.sa_flags & SA_SIGINFO) != 0;
        if (!siginfo && action.sa_handler == SIG_IGN) continue;
        // Our handler takes one argument, so it must not be called as a
        // three-argument one.
        action.sa_flags &= ~SA_SIGINFO;
        action.sa_handler = velto_catch_signal;
        if (sigaction(sig, &action, nullptr) != 0) return ERR_SIGNAL_OP;
    }
    return 0;
}

int signal_exit_code() {
    return exit_code.load();
}

void set_signal_exit_code(int code) {
    exit_code.store(code);
}
