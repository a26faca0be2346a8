// A sleep of the worker without its ten interval-timer interruptions a
// second. Each one wakes the thread, runs the handler and restarts the sleep;
// on a virtual machine such a wake-up can cost tens of microseconds, and a
// wrapper that sleeps most of every second would spend more on them than on
// its own work.
#include <pthread.h>
#include <signal.h>

#include "lib/util/clock.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"

void sleep_quietly(double seconds) {
    // The handler holds a suspended worker and carries out exits the timer
    // thread asked for: a job that lets the runtime act must see it on time.
    if (runtime_state().act_on_requests) {
        sleep_seconds(seconds);
        return;
    }
    sigset_t alarm, previous;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    if (pthread_sigmask(SIG_BLOCK, &alarm, &previous) != 0) {
        sleep_seconds(seconds);
        return;
    }
    sleep_seconds(seconds);
    // The ticks that came meanwhile are one pending signal, handled here.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
