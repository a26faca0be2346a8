// The endings: a finish with its status (velto_finish_called), a temporary
// exit with a delay (velto_temporary_exit), and the exit step both end in.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "diagnostics/diagnostics.h"
#include "lib/text/error_codes.h"
#include "lib/util/clock.h"
#include "process/process_control.h"
#include "runtime/message_prefix.h"
#include "runtime/runtime.h"

namespace {

const char* const LOCK_FILE_NAME = "velto_lockfile";
const char* const FINISH_FILE_NAME = "velto_finish_called";
const char* const TEMPORARY_EXIT_FILE_NAME = "velto_temporary_exit";
// Time for the timer thread's final status and for the client to take it.
constexpr double FINISH_PAUSE_SECONDS = 2;

void write_finish_file(int status, const char* message, bool is_notice) {
    FILE* f = fopen(FINISH_FILE_NAME, "w");
    if (!f) return;
    fprintf(f, "%d\n", status);
    if (message) fprintf(f, "%s\n%s\n", message, is_notice ? "notice" : "");
    fclose(f);
}

}  // namespace

void velto_finish(int status) {
    finish_message(status, nullptr, false);
}

void finish_message(int status, const char* message, bool is_notice) {
    RUNTIME_STATE& s = runtime_state();
    s.fraction_done = 1;
    char prefix[256];
    fprintf(stderr, "%s called velto_finish(%d)\n", runtime_message_prefix(prefix, sizeof(prefix)),
            status);
    s.finishing = true;
    sleep_seconds(FINISH_PAUSE_SECONDS);
    s.timer_stopped = true;
    if (s.primary_process) write_finish_file(status, message, is_notice);
    runtime_exit(status);
}

int temporary_exit(int delay_seconds, const char* reason, bool is_notice) {
    FILE* f = fopen(TEMPORARY_EXIT_FILE_NAME, "w");
    if (!f) return ERR_FOPEN;
    fprintf(f, "%d\n", delay_seconds);
    if (reason) {
        fprintf(f, "%s\n", reason);
        if (is_notice) fprintf(f, "notice\n");
    }
    // On a full disk the file is created but its text is lost, which shows
    // only when it is flushed. A file without its delay asks for nothing the
    // client can read; the caller is told, as when it cannot be created.
    bool written = !ferror(f);
    if (fclose(f) != 0) written = false;
    if (!written) {
        unlink(TEMPORARY_EXIT_FILE_NAME);
        return ERR_FOPEN;
    }
    runtime_exit(0);
}

void runtime_exit(int status) {
    RUNTIME_STATE& s = runtime_state();
    // From here on the timer thread only sleeps: nothing it would send
    // matters any more, and the exit handlers may take what it uses.
    s.timer_stopped = true;
    if (s.primary_process && s.lock.locked) {
        int retval = s.lock.unlock(LOCK_FILE_NAME);
        if (retval) {
            char prefix[256];
            fprintf(stderr, "%s Can't unlock lockfile (%d)\n",
                    runtime_message_prefix(prefix, sizeof(prefix)), retval);
            perror("file unlock failed");
        }
    }
    if (s.has_child_processes) kill_descendants(0);
    finish_diagnostics();
    fflush(nullptr);
    set_signal_exit_code(status);
    exit(status);
}

void runtime_exit_in_handler(int status) {
    RUNTIME_STATE& s = runtime_state();
    s.timer_stopped = true;
    if (s.primary_process && s.lock.locked) {
        // The name first, as LOCK_FILE::unlock does: a waiter granted the
        // lock must not find it still at the name.
        unlink(LOCK_FILE_NAME);
        close(s.lock.fd);
        s.lock.fd = -1;
        s.lock.locked = false;
    }
    finish_diagnostics();
    set_signal_exit_code(status);
    _exit(status);
}
