// What starting a VBoxManage run costs the wrapper itself: a full fork of
// the wrapper's process followed by exec, against posix_spawn as the runner
// does it (vbm_spawn_capture). The parent's own CPU time per run is counted
// (children excluded), with the wrapper's usual few megabytes resident and
// with a larger heap, since a fork copies the page tables of all of it.
//
//     bench-micro-spawn [--runs N]
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_common.h"
#include "controller/vbm_spawn.h"

namespace {

// fork, exec in the child, the output read from a pipe, then reaped: the
// way a runner without posix_spawn would start the tool.
void fork_and_exec(const char* program) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        execlp(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    while (read(fds[0], buf, sizeof(buf)) > 0) {
    }
    close(fds[0]);
    int status;
    waitpid(pid, &status, 0);
}

void runner_spawn(const char* program) {
    std::string output;
    int error = 0;
    vbm_spawn_capture({program}, output, error);
}

// The parent's own CPU milliseconds per run, median of batches of ten.
double cpu_ms_per_run(int runs, const std::function<void()>& run) {
    std::vector<double> per_run;
    for (int batch = 0; batch < runs / 10; batch++) {
        double before = process_cpu_ms(getpid());
        for (int i = 0; i < 10; i++) run();
        per_run.push_back((process_cpu_ms(getpid()) - before) / 10);
    }
    return median(per_run);
}

std::string ms_text(double ms) {
    char text[64];
    snprintf(text, sizeof(text), "%.3f ms", ms);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--runs")) runs = atoi(argv[i + 1]);
    }
    const char* program = "true";
    std::vector<char> heap;
    for (size_t heap_mb : {size_t(0), size_t(64)}) {
        // Touched, so it is resident as a grown wrapper's heap would be.
        heap.assign(heap_mb << 20, 1);
        std::string with = heap_mb ? " with " + std::to_string(heap_mb) + " MB more resident"
                                   : " at the wrapper's usual size";
        double forked = cpu_ms_per_run(runs, [&] { fork_and_exec(program); });
        double spawned = cpu_ms_per_run(runs, [&] { runner_spawn(program); });
        print_row("starting a run of true(1)" + with + ": fork + exec", ms_text(forked), "report",
                  "report");
        print_row("starting a run of true(1)" + with + ": posix_spawn (now)", ms_text(spawned),
                  "report", "report");
    }
    return 0;
}
