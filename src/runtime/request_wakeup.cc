// The worker's pacing wait that the timer thread ends when the client asks
// for something: a pipe, since writing one byte is all the timer thread may
// safely do from anywhere, and poll's timeout keeps the wait's end exact.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <mutex>

#include "lib/util/clock.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"

namespace {

int wakeup_pipe[2] = {-1, -1};
std::once_flag wakeup_pipe_made;

bool make_wakeup_pipe() {
    std::call_once(wakeup_pipe_made, [] {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
        wakeup_pipe[0] = fds[0];
        wakeup_pipe[1] = fds[1];
    });
    return wakeup_pipe[0] >= 0;
}

void drain_wakeup_pipe() {
    char buf[64];
    while (read(wakeup_pipe[0], buf, sizeof(buf)) > 0) {
    }
}

}  // namespace

void notify_client_request() {
    if (!make_wakeup_pipe()) return;
    // A full pipe already holds a wake-up.
    char byte = 1;
    ssize_t n = write(wakeup_pipe[1], &byte, 1);
    (void)n;
}

bool wait_for_client_request(double seconds) {
    if (!make_wakeup_pipe()) {
        sleep_quietly(seconds);
        return false;
    }
    if (seconds <= 0) {
        pollfd p = {wakeup_pipe[0], POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return false;
        drain_wakeup_pipe();
        return true;
    }
    // As in sleep_quietly: the ticks that come meanwhile are one pending
    // signal, handled when the wait ends.
    sigset_t alarm, previous;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    bool masked =
        !runtime_state().act_on_requests && pthread_sigmask(SIG_BLOCK, &alarm, &previous) == 0;
    double end = monotonic_now_seconds() + seconds;
    bool woken = false;
    for (;;) {
        double left = end - monotonic_now_seconds();
        if (left <= 0) break;
        pollfd p = {wakeup_pipe[0], POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(std::ceil(left * 1000)));
        if (r > 0) {
            drain_wakeup_pipe();
            woken = true;
            break;
        }
        if (r < 0 && errno != EINTR) {
            sleep_seconds(end - monotonic_now_seconds());
            break;
        }
    }
    if (masked) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return woken;
}
