// The least a wrapper must do: once a second, run "VBoxManage -q showvminfo
// <vm> --machinereadable" and read its output, spawned the way tessaron
// spawns it (posix_spawnp, one close-on-exec pipe for standard output and
// error, the rest of the descriptors closed, signals reset; read with poll,
// then reaped). Its CPU time per second is what tessaron's own per-iteration
// cost is set against.
//
//     bench-baseline [--tick-thread] <vm name> [<seconds>]
//
// Runs for the given seconds (default: until killed). --tick-thread adds a
// thread that wakes every 0.1 s and does nothing else: the runtime's timer
// thread at its least, so that the two together are the loop's true floor.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void sleep_for(double seconds) {
    if (seconds <= 0) return;
    timespec ts;
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds - ts.tv_sec) * 1e9);
    while (nanosleep(&ts, &ts) != 0) {
    }
}

// One run of the query; its output is read whole and dropped.
void query(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return;
    }
    std::string output;
    char buf[4096];
    for (;;) {
        pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        ssize_t n = read(fds[0], buf, sizeof(buf));
        if (n <= 0) break;
        output.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status;
    waitpid(pid, &status, 0);
}

void* tick(void*) {
    for (;;) sleep_for(0.1);
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    bool tick_thread = argc > 1 && std::string(argv[1]) == "--tick-thread";
    if (tick_thread) {
        argc--;
        argv++;
    }
    if (argc < 2) {
        fprintf(stderr, "usage: bench-baseline [--tick-thread] <vm name> [<seconds>]\n");
        return 2;
    }
    double seconds = argc > 2 ? atof(argv[2]) : 0;
    const std::vector<std::string> args = {"VBoxManage", "-q", "showvminfo", argv[1],
                                           "--machinereadable"};
    pthread_t ticker;
    if (tick_thread && pthread_create(&ticker, nullptr, tick, nullptr) != 0) {
        fprintf(stderr, "bench-baseline: can't start the tick thread\n");
        return 1;
    }
    double start = now();
    for (long n = 1;; n++) {
        query(args);
        if (seconds > 0 && now() - start >= seconds) return 0;
        // Paced to the second like the wrapper's loop.
        sleep_for(start + n - now());
    }
}
