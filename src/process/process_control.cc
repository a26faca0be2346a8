#include "process/process_control.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lib/text/error_codes.h"
#include "lib/util/clock.h"
#include "process/process_table.h"
#include "process/process_watch.h"

namespace {

const int kKillWaitSeconds = 10;

void signal_all(const std::vector<int>& pids, int sig) {
    for (int pid : pids) kill(pid, sig);
}

// Whether some of pids is a child of the caller that has not been reaped: a
// non-hanging wait succeeds only for those (and reaps one that has ended).
bool any_child_left(const std::vector<int>& pids) {
    bool left = false;
    for (int pid : pids) {
        int status;
        if (waitpid(pid, &status, WNOHANG) != -1) left = true;
    }
    return left;
}

}  // namespace

void suspend_or_resume_descendants(bool resume) {
    std::vector<int> descendants;
    collect_descendants(getpid(), descendants);
    signal_all(descendants, resume ? SIGCONT : SIGSTOP);
}

void kill_descendants(int child_pid) {
    // A negative pid would signal a whole process group (-1: every process
    // the user may signal), never one child.
    if (child_pid < 0) return;
    std::vector<int> descendants;
    collect_descendants(getpid(), descendants);
    if (child_pid == 0) {
        signal_all(descendants, SIGTERM);
        return;
    }
    kill(child_pid, SIGTERM);
    for (int i = 0; i < kKillWaitSeconds; ++i) {
        if (!any_child_left(descendants)) return;
        sleep_seconds(1);
    }
    signal_all(descendants, SIGTERM);
    collect_descendants(getpid(), descendants);
    signal_all(descendants, SIGTERM);
}

// A pid of 0 or below would reach the caller's whole process group (or every
// process it may signal), never the one process meant: refused.
int suspend_or_resume_process(int pid, bool resume) {
    if (pid <= 0) return -1;
    return kill(pid, resume ? SIGCONT : SIGSTOP);
}

int kill_process(int pid) {
    if (pid <= 0) return ERR_KILL;
    return kill(pid, SIGKILL) == 0 ? 0 : ERR_KILL;
}

bool process_exists(int pid) {
    return PROCESS_WATCH().exists(pid);
}

int wait_for_process(int pid) {
    // waitpid would take any child (or any of a group) for these.
    if (pid <= 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

double process_cpu_time_from_stat(int pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = fopen(path.c_str(), "re");
    if (!f) return 0;
    // 64 bits: a 32-bit build's unsigned long ends at 497 days of ticks.
    unsigned long long user = 0, system = 0;
    int n = fscanf(f, "%*s%*s%*s%*s%*s%*s%*s%*s%*s%*s%*s%*s%*s%llu%llu", &user, &system);
    fclose(f);
    if (n < 2) return 0;
    return static_cast<double>(user + system) / 100;
}

int priority_to_nice(int priority_class) {
    switch (priority_class) {
        case 1:
            return 19;
        case 2:
            return 10;
        case 4:
            return -10;
        case 5:
            return -16;
        default:
            return 0;
    }
}
