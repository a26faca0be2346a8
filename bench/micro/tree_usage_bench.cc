// bench-micro-tree_usage [--idle N] [--calls K]: the CPU time of summing a
// small process tree, by the full process table and by PROCESS_TREE_USAGE,
// with no extra processes on the host and with N idle ones (default 5000).
// Each timed call is the calling thread's CPU time; between calls the bench
// starts and reaps ten short-lived processes, as the loop's VBoxManage runs
// do, so the new-pid range is not empty. The tree is stopped, so both ways
// must give the same sum.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_common.h"
#include "process/process_table.h"
#include "process/process_tree_usage.h"

namespace {

volatile pid_t g_idle_parent = -1;
volatile pid_t g_root = -1;

double thread_cpu_ms() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void burn_cpu(double seconds) {
    double end = thread_cpu_ms() + seconds * 1e3;
    while (thread_cpu_ms() < end) {
    }
}

char stat_state(pid_t pid) {
    char path[64], line[1024];
    snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = fopen(path, "re");
    if (!f) return 0;
    bool ok = fgets(line, sizeof(line), f) != nullptr;
    fclose(f);
    const char* p = ok ? strrchr(line, ')') : nullptr;
    char state = 0;
    return p && sscanf(p + 1, " %c", &state) == 1 ? state : 0;
}

// A parent of n children that only pause(); on SIGTERM it kills and reaps
// them all, so none is left a zombie.
pid_t start_idle(int n) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    fflush(nullptr);
    pid_t parent = fork();
    if (parent != 0) {
        close(ready[1]);
        char c;
        bool ok = parent > 0 && read(ready[0], &c, 1) == 1;
        close(ready[0]);
        return ok ? parent : -1;
    }
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &old);
    signal(SIGTERM, [](int) {});
    std::vector<pid_t> children;
    for (int i = 0; i < n; ++i) {
        pid_t child = fork();
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            sigprocmask(SIG_SETMASK, &old, nullptr);
            signal(SIGTERM, SIG_DFL);
            for (;;) pause();
        }
        if (child < 0) break;
        children.push_back(child);
    }
    char c = 0;
    if (write(ready[1], &c, 1) != 1) _exit(1);
    sigsuspend(&old);
    for (pid_t child : children) kill(child, SIGKILL);
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    _exit(0);
}

// A root with three children, one with a child of its own; each burns a
// little CPU and stops itself.
pid_t start_tree() {
    fflush(nullptr);
    pid_t root = fork();
    if (root != 0) {
        for (int i = 0; i < 1000 && stat_state(root) != 'T'; ++i) usleep(10000);
        return stat_state(root) == 'T' ? root : -1;
    }
    // A group of its own, so that one kill ends the whole tree.
    setpgid(0, 0);
    for (int i = 0; i < 3; ++i) {
        pid_t child = fork();
        if (child == 0) {
            if (i == 0 && fork() == 0) {
                burn_cpu(0.02);
                for (;;) raise(SIGSTOP);
            }
            burn_cpu(0.02);
            for (;;) raise(SIGSTOP);
        }
        waitpid(child, nullptr, WUNTRACED);
    }
    burn_cpu(0.02);
    for (;;) raise(SIGSTOP);
}

void spawn_short_lived(int n) {
    for (int i = 0; i < n; ++i) {
        pid_t pid = fork();
        if (pid == 0) _exit(0);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
}

void clean_up() {
    if (g_idle_parent > 0) kill(g_idle_parent, SIGTERM);
    if (g_root > 0) {
        kill(-g_root, SIGKILL);
    }
    // The bench is a subreaper: the tree's orphans come back to it.
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    g_idle_parent = -1;
    g_root = -1;
}

struct PHASE {
    double table_ms = 0;
    double tracker_ms = 0;
    const char* method = "none";
    int equal = 0;
    int calls = 0;
};

const char* method_name(PROCESS_TREE_USAGE::METHOD m) {
    switch (m) {
        case PROCESS_TREE_USAGE::METHOD::CHILDREN_FILES:
            return "children files";
        case PROCESS_TREE_USAGE::METHOD::NEW_PIDS:
            return "new pids";
        case PROCESS_TREE_USAGE::METHOD::FULL_TABLE:
            return "full table";
        default:
            return "none";
    }
}

PHASE measure(pid_t root, int calls) {
    PHASE phase;
    std::vector<double> table, tracked;
    PROCESS_TREE_USAGE tracker;
    tracker.cpu_time(root);  // seeds
    for (int i = 0; i < calls; ++i) {
        spawn_short_lived(10);
        double t0 = thread_cpu_ms();
        double full = process_tree_cpu_time(root);
        double t1 = thread_cpu_ms();
        spawn_short_lived(10);
        double t2 = thread_cpu_ms();
        double cheap = tracker.cpu_time(root);
        double t3 = thread_cpu_ms();
        table.push_back(t1 - t0);
        tracked.push_back(t3 - t2);
        phase.method = method_name(tracker.last_method());
        if (cheap == full && full > 0) ++phase.equal;
        ++phase.calls;
    }
    phase.table_ms = median(table);
    phase.tracker_ms = median(tracked);
    return phase;
}

std::string fixed(double value, const char* unit) {
    char buf[64];
    snprintf(buf, sizeof(buf), "%.3f%s", value, unit);
    return buf;
}

void print_phase(int idle, const PHASE& p) {
    std::string figure = "tree CPU sum with " + std::to_string(idle) + " extra processes: ";
    print_row(figure + "full table", fixed(p.table_ms, " ms"), "report", "report");
    print_row(figure + "tracker (" + p.method + ")", fixed(p.tracker_ms, " ms"), "report",
              "report");
    print_row(figure + "tracker / full table",
              fixed(p.table_ms > 0 ? p.tracker_ms / p.table_ms : 0, ""), "report", "report");
    print_row(figure + "tracker sum equals full table",
              std::to_string(p.equal) + " of " + std::to_string(p.calls) + " calls", "all calls",
              verdict(p.equal == p.calls));
}

bool kernel_lists_children() {
    std::string pid = std::to_string(getpid());
    return access(("/proc/" + pid + "/task/" + pid + "/children").c_str(), F_OK) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int idle = 5000, calls = 20;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--idle" && has_value) {
            idle = atoi(argv[++i]);
        } else if (arg == "--calls" && has_value) {
            calls = atoi(argv[++i]);
        } else if ((arg == "--build" || arg == "--work" || arg == "--tessaron") && has_value) {
            ++i;  // nothing to build or run: the bench calls the library itself
        } else if (arg != "--keep") {
            fprintf(stderr, "usage: %s [--idle N] [--calls K]\n", argv[0]);
            return 2;
        }
    }
    if (idle < 0 || calls <= 0) {
        fprintf(stderr, "bench-micro-tree_usage: bad --idle or --calls\n");
        return 2;
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    signal(SIGINT, [](int) {
        clean_up();
        _exit(130);
    });
    signal(SIGTERM, [](int) {
        clean_up();
        _exit(143);
    });

    g_root = start_tree();
    if (g_root < 0) {
        fprintf(stderr, "bench-micro-tree_usage: the process tree did not start\n");
        clean_up();
        return 1;
    }
    fprintf(stderr, "tree_usage: %d calls with no extra processes\n", calls);
    PHASE none = measure(g_root, calls);
    print_phase(0, none);
    if (idle > 0) {
        fprintf(stderr, "tree_usage: starting %d idle processes\n", idle);
        g_idle_parent = start_idle(idle);
        if (g_idle_parent < 0) {
            fprintf(stderr, "bench-micro-tree_usage: the idle processes did not start\n");
            clean_up();
            return 1;
        }
        PHASE loaded = measure(g_root, calls);
        print_phase(idle, loaded);
        print_row(
            "tree CPU sum: tracker with " + std::to_string(idle) + " extra processes / with none",
            fixed(none.tracker_ms > 0 ? loaded.tracker_ms / none.tracker_ms : 0, ""), "report",
            "report");
    }
    print_row("tree CPU sum: children files offered by this kernel",
              kernel_lists_children() ? "yes" : "no (new pids used)", "report", "report");
    clean_up();
    return 0;
}
