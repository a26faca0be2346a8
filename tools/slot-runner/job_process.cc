#include "job_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "lib/text/error_codes.h"
#include "lib/util/clock.h"

namespace {

// The job's process group while it runs, for the signal handler.
volatile sig_atomic_t running_job_group = 0;

// With the default action restored, the raised signal ends the runner itself, so its parent sees a
// death by that signal and not an exit status.
void pass_on_and_end(int sig) {
    pid_t group = running_job_group;
    if (group > 0) kill(-group, sig);
    signal(sig, SIG_DFL);
    raise(sig);
}

void fill_ending(int status, const rusage& usage, JOB_ENDING& ending) {
    ending = JOB_ENDING();
    ending.max_rss_kb = usage.ru_maxrss;
    if (WIFEXITED(status)) {
        ending.exited = true;
        ending.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        ending.signal = WTERMSIG(status);
    }
}

}  // namespace

int start_job(const std::string& slot_dir, const std::string& program,
              const std::vector<std::string>& args, pid_t& pid) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Output still buffered here would otherwise appear after the job's on the shared streams.
    fflush(nullptr);
    pid = fork();
    if (pid < 0) return ERR_OPEN;
    if (pid == 0) {
        setpgid(0, 0);
        if (chdir(slot_dir.c_str())) {
            perror("slot-runner: chdir to the slot");
            _exit(127);
        }
        execvp(argv[0], argv.data());
        perror("slot-runner: exec of the job");
        _exit(127);
    }
    // Here too: the group must exist before anyone signals it.
    setpgid(pid, pid);
    running_job_group = pid;
    return 0;
}

int watch_job(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

void wait_for_job(int watch, double seconds) {
    if (watch < 0) {
        sleep_seconds(seconds);
        return;
    }
    if (seconds <= 0) return;
    pollfd p = {watch, POLLIN, 0};
    // Milliseconds, rounded to the nearest: 0.1 s gives 100.
    poll(&p, 1, static_cast<int>(seconds * 1000 + 0.5));
}

bool job_ended(pid_t pid, JOB_ENDING& ending) {
    int status = 0;
    rusage usage = {};
    pid_t r = wait4(pid, &status, WNOHANG, &usage);
    // 0 means it is still running, -1 that the wait failed; ending is untouched in both cases.
    if (r != pid) return false;
    if (running_job_group == pid) running_job_group = 0;
    fill_ending(status, usage, ending);
    return true;
}

void wait_job(pid_t pid, JOB_ENDING& ending) {
    int status = 0;
    rusage usage = {};
    while (wait4(pid, &status, 0, &usage) < 0) {
        // An interrupted wait is retried; another error returns with ending as the caller passed
        // it.
        if (errno != EINTR) return;
    }
    if (running_job_group == pid) running_job_group = 0;
    fill_ending(status, usage, ending);
}

void kill_job(pid_t pid, JOB_ENDING& ending) {
    kill(-pid, SIGKILL);
    // Reaches the job even if the group signal found no such group.
    kill(pid, SIGKILL);
    wait_job(pid, ending);
}

void pass_stop_signals_to_job() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, pass_on_and_end);
}

int start_client_stand_in(pid_t& pid) {
    fflush(nullptr);
    pid = fork();
    if (pid < 0) return ERR_OPEN;
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int null_fd = open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3 && null_fd >= 0; fd++) dup2(null_fd, fd);
        for (;;) pause();
    }
    return 0;
}

void stop_client_stand_in(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    int status = 0;
    // Until it is reaped, a killed child stays a zombie whose id still answers a probe.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = 0;
}
