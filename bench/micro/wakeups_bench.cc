// What waking up costs on this host, the floor under the loop's own CPU
// time: the runtime's timer thread wakes ten times a second by design, and
// the interval timer's signal would interrupt the worker as often. Three
// threads of this one process run side by side for the same time; each one's
// CPU time comes from its own /proc/self/task/<tid>/sched.
//
//     bench-micro-wakeups [--seconds S]
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_common.h"

namespace {

std::atomic<bool> stop{false};

void nap(double seconds) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds - ts.tv_sec) * 1e9);
    nanosleep(&ts, nullptr);
}

void block_alarm() {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
}

struct SLEEPER {
    double period;
    std::atomic<pid_t> tid{0};
};

void* sleeper(void* arg) {
    SLEEPER* s = static_cast<SLEEPER*>(arg);
    block_alarm();
    s->tid = static_cast<pid_t>(syscall(SYS_gettid));
    while (!stop) nap(s->period);
    return nullptr;
}

void on_alarm(int) {}

// se.sum_exec_runtime of one of our threads, in ms.
double thread_ms(pid_t tid) {
    std::string path = "/proc/self/task/" + std::to_string(tid) + "/sched";
    FILE* f = fopen(path.c_str(), "re");
    if (!f) return -1;
    char line[256];
    double ms = -1;
    while (fgets(line, sizeof(line), f)) {
        if (strncmp(line, "se.sum_exec_runtime", 19) == 0)
            ms = strtod(strchr(line, ':') + 1, nullptr);
    }
    fclose(f);
    return ms;
}

std::string per_second(double ms, double seconds) {
    char text[64];
    snprintf(text, sizeof(text), "%.3f ms a second", ms / seconds);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--seconds")) seconds = atof(argv[i + 1]);
    }
    SLEEPER once{1.0}, ten{0.1};
    pthread_t a, b;
    pthread_create(&a, nullptr, sleeper, &once);
    pthread_create(&b, nullptr, sleeper, &ten);
    while (!once.tid || !ten.tid) nap(0.01);

    // The main thread sleeps a second at a time while SIGALRM comes ten
    // times a second, as the worker's pacing sleep would without holding it.
    struct sigaction sa = {};
    sa.sa_handler = on_alarm;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &sa, nullptr);
    pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    double start_once = thread_ms(once.tid), start_ten = thread_ms(ten.tid);
    double start_main = thread_ms(self);
    itimerval tick = {{0, 100000}, {0, 100000}};
    setitimer(ITIMER_REAL, &tick, nullptr);
    double end = monotonic_now() + seconds;
    while (monotonic_now() < end) nap(1.0);
    itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    double main_ms = thread_ms(self) - start_main;
    double once_ms = thread_ms(once.tid) - start_once;
    double ten_ms = thread_ms(ten.tid) - start_ten;
    stop = true;
    pthread_join(a, nullptr);
    pthread_join(b, nullptr);

    print_row("a thread that wakes once a second", per_second(once_ms, seconds), "report",
              "report");
    print_row("a thread that wakes ten times a second (the runtime's timer thread's floor)",
              per_second(ten_ms, seconds), "report", "report");
    print_row("a thread sleeping a second at a time under a 10 Hz SIGALRM",
              per_second(main_ms, seconds), "report", "report");
    return 0;
}
