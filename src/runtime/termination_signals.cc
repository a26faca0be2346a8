// The handler of the termination signals: two atomic stores, nothing else,
// since it may interrupt either thread anywhere (inside malloc, stdio or a
// lock).
#include "runtime/termination_signals.h"

#include <signal.h>

#include <atomic>

#include "lib/text/error_codes.h"
#include "runtime/runtime_status.h"

namespace {

const int TERMINATION_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free stores");

std::atomic<int> pending_signal{0};
// Looked up before the handler is installed, so the handler itself never
// runs the record's first-use initialisation.
std::atomic<int>* quit_flag = nullptr;

void on_termination_signal(int signal) {
    pending_signal.store(signal);
    quit_flag->store(1);
}

}  // namespace

int install_termination_handlers() {
    quit_flag = &runtime_status().quit_request;
    for (int signal : TERMINATION_SIGNALS) {
        struct sigaction action;
        if (sigaction(signal, nullptr, &action) != 0) return ERR_SIGNAL_OP;
        bool siginfo = (action.sa_flags & SA_SIGINFO) != 0;
        if (!siginfo && action.sa_handler == SIG_IGN) continue;
        struct sigaction quit = {};
        quit.sa_handler = on_termination_signal;
        sigemptyset(&quit.sa_mask);
        quit.sa_flags = SA_RESTART;
        if (sigaction(signal, &quit, nullptr) != 0) return ERR_SIGNAL_OP;
    }
    return 0;
}

int take_termination_signal() {
    return pending_signal.exchange(0);
}

const char* termination_signal_name(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal";
    }
}
