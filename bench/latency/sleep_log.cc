// libbench_sleep_log.so, preloaded into the client stand-in and so into
// everything it starts: in the wrapper's main thread only (the program named
// $BENCH_SLEEP_LOG_PROGRAM, "tessaron" by default), every sleep is appended
// to $BENCH_SLEEP_LOG as "<start> <end>" in CLOCK_MONOTONIC seconds. Any
// other process or thread sleeps through the real calls untouched.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

double monotonic_now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Decided once per process: the program name does not change, and getenv
// is not worth a call per sleep.
bool process_logs() {
    static int logs = -1;
    if (logs < 0) {
        const char* want = getenv("BENCH_SLEEP_LOG_PROGRAM");
        if (!want || !*want) want = "tessaron";
        const char* log = getenv("BENCH_SLEEP_LOG");
        logs = log && *log && strcmp(program_invocation_short_name, want) == 0;
    }
    return logs;
}

// Glibc's sleep and usleep may reach nanosleep through the interposed
// symbol; only the outermost call is logged.
thread_local int depth = 0;

bool logging() {
    return depth == 1 && process_logs() && syscall(SYS_gettid) == getpid();
}

void record(double start, double end) {
    int saved = errno;
    // Opened per line: a descriptor kept open could be closed or reused by
    // the program we are loaded into.
    int fd = open(getenv("BENCH_SLEEP_LOG"), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char line[64];
        int n = snprintf(line, sizeof(line), "%.6f %.6f\n", start, end);
        if (write(fd, line, static_cast<size_t>(n)) < 0) {
        }
        close(fd);
    }
    errno = saved;
}

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Runs the real call, timing it when this thread is the one logged.
template <typename CALL>
auto timed(CALL call) {
    depth++;
    bool log = logging();
    double start = log ? monotonic_now() : 0;
    auto result = call();
    if (log) record(start, monotonic_now());
    depth--;
    return result;
}

}  // namespace

extern "C" {

int nanosleep(const struct timespec* req, struct timespec* rem) {
    static auto fn = real<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
    return timed([&] { return fn(req, rem); });
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* req, struct timespec* rem) {
    static auto fn =
        real<int (*)(clockid_t, int, const struct timespec*, struct timespec*)>("clock_nanosleep");
    return timed([&] { return fn(clock, flags, req, rem); });
}

int usleep(useconds_t usec) {
    static auto fn = real<int (*)(useconds_t)>("usleep");
    return timed([&] { return fn(usec); });
}

unsigned int sleep(unsigned int seconds) {
    static auto fn = real<unsigned int (*)(unsigned int)>("sleep");
    return timed([&] { return fn(seconds); });
}

}  // extern "C"
