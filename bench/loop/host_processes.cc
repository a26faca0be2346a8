/*
 * A signal handler sets one flag, and the loops and pauses here look at it to give up early. The
 * rest starts, checks and kills processes, using /proc to tell whether a pid still stands for what
 * it is taken for.
 */
#include "host_processes.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "calls_log.h"

namespace {

// The type the language lets a signal handler write while the main code reads it.
volatile sig_atomic_t g_stop = 0;

void on_signal(int) {
    g_stop = 1;
}

}  // namespace

bool stop_requested() {
    return g_stop != 0;
}

void stop_on_signals() {
    // sa_flags stays 0: without SA_RESTART a blocking call returns with EINTR, so its caller gets
    // to see the flag.
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

std::vector<pid_t> start_idle_processes(int count) {
    std::vector<pid_t> pids;
    pids.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count && !stop_requested(); i++) {
        pid_t pid = fork();
        if (pid < 0) break;
        if (pid == 0) {
            // The child inherits the handler; with it, SIGTERM would only set the child's own flag
            // and pause() would be called again.
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            for (;;) pause();
        }
        pids.push_back(pid);
    }
    return pids;
}

void end_idle_processes(std::vector<pid_t>& pids) {
    // All are killed before the first wait, so they end side by side. The wait is repeated on
    // EINTR, or a stop signal would leave a zombie behind.
    for (pid_t pid : pids) kill(pid, SIGKILL);
    for (pid_t pid : pids) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pids.clear();
}

bool process_alive(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    // The state follows the command name's closing parenthesis.
    size_t paren = line.rfind(')');
    if (paren == std::string::npos || paren + 2 >= line.size()) return false;
    char state = line[paren + 2];
    return state != 'Z' && state != 'X' && state != 'x';
}

int kill_vm_processes(const std::string& home) {
    int killed = 0;
    for (const CALL_LINE& c : read_all_calls(home + "/vbox-sim-calls.log")) {
        // kill() with 0 or a negative pid would hit whole groups of processes.
        if (c.program != "VBoxHeadless" || c.pid <= 0) continue;
        std::ifstream in("/proc/" + std::to_string(c.pid) + "/cmdline");
        std::stringstream s;
        s << in.rdbuf();
        // The log may be old and the pid since given to another program, so the command line must
        // still match.
        if (s.str().find("VBoxHeadless") == std::string::npos || !process_alive(c.pid)) continue;
        if (kill(c.pid, SIGKILL) == 0) killed++;
    }
    return killed;
}

void pause_for(double seconds) {
    if (seconds <= 0 || stop_requested()) return;
    timespec ts;
    ts.tv_sec = static_cast<time_t>(seconds);
    // 1.5 s becomes 1 s and 500000000 ns; tv_nsec must stay below one second.
    ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
    nanosleep(&ts, nullptr);  // a signal ends it early, as it should
}
