// Diagnostics set-up: output file paths, the .old copies, re-opening the
// standard streams, and the process-wide state behind the accessors.
#include "diagnostics/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/fatal_signals.h"
#include "lib/fs/directories.h"
#include "lib/fs/file_info.h"
#include "lib/fs/file_io.h"
#include "lib/text/error_codes.h"
#include "lib/text/strings.h"

namespace {

DIAGNOSTICS_STATE state;

std::mutex stream_mutex;

// Formats into out, cut to fit: the paths are bounded like their buffers.
__attribute__((format(printf, 3, 4))) void format_cut(char* out, size_t len, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vsnprintf(out, len, fmt, args);
    va_end(args);
}

bool invalid_pair(int flags) {
    auto both = [flags](int a, int b) { return (flags & a) && (flags & b); };
    return both(DIAG_APPEND_STDERR, DIAG_OVERWRITE_STDERR) ||
           both(DIAG_APPEND_STDOUT, DIAG_OVERWRITE_STDOUT);
}

void form_paths(int flags, const char* stdout_base, const char* stderr_base) {
    if (flags & DIAG_HOME_DIR) {
        // An unset HOME gives "/.VELTO"; making it then fails, which is not
        // checked: opening the files reports it.
        const char* home = getenv("HOME");
        char dir[4096];
        format_cut(dir, sizeof(dir), "%s/.VELTO", home ? home : "");
        if (!is_dir(dir)) make_dir(dir);
        format_cut(state.stdout_file, sizeof(state.stdout_file), "%s/%s.txt", dir, stdout_base);
        format_cut(state.stdout_old, sizeof(state.stdout_old), "%s/%s.old", dir, stdout_base);
        format_cut(state.stderr_file, sizeof(state.stderr_file), "%s/%s.txt", dir, stderr_base);
        format_cut(state.stderr_old, sizeof(state.stderr_old), "%s/%s.old", dir, stderr_base);
    } else {
        format_cut(state.stdout_file, sizeof(state.stdout_file), "%s.txt", stdout_base);
        format_cut(state.stdout_old, sizeof(state.stdout_old), "%s.old", stdout_base);
        format_cut(state.stderr_file, sizeof(state.stderr_file), "%s.txt", stderr_base);
        format_cut(state.stderr_old, sizeof(state.stderr_old), "%s.old", stderr_base);
    }
}

// Re-opens stream onto path in mode; an unbuffered stream stays so. The
// stream is missing (null) after a failure, as freopen has closed it.
int reopen(FILE* stream, const char* path, const char* mode, bool unbuffered, FILE*& kept) {
    kept = freopen(path, mode, stream);
    if (!kept) return ERR_FOPEN;
    if (unbuffered) setvbuf(kept, nullptr, _IONBF, 0);
    return 0;
}

int redirect_streams(int flags) {
    std::lock_guard<std::mutex> hold(stream_mutex);
    int retval = 0;
    if (flags & DIAG_APPEND_STDERR) {
        get_file_size(state.stderr_file, state.stderr_bytes);
        retval = reopen(stderr, state.stderr_file, "a", true, state.stderr_stream);
        if (retval) return retval;
    }
    if (flags & DIAG_OVERWRITE_STDERR) {
        retval = reopen(stderr, state.stderr_file, "w", true, state.stderr_stream);
        if (retval) return retval;
    }
    if (flags & DIAG_APPEND_STDOUT) {
        get_file_size(state.stdout_file, state.stdout_bytes);
        retval = reopen(stdout, state.stdout_file, "a", false, state.stdout_stream);
        if (retval) return retval;
    }
    if (flags & DIAG_OVERWRITE_STDOUT) {
        retval = reopen(stdout, state.stdout_file, "w", false, state.stdout_stream);
        if (retval) return retval;
    }
    return 0;
}

// Re-opens a stream whose traced bytes went over its limit onto its file,
// truncated, after copying the file to the .old name.
int cycle_one(FILE* stream, FILE*& kept, double& bytes, const char* file, const char* old,
              bool unbuffered) {
    if (!kept) return ERR_FOPEN;
    // freopen closes the stream itself; a standard stream that was closed
    // separately could not be re-opened.
    fflush(kept);
    copy_file(file, old);
    bytes = 0;
    return reopen(stream, file, "w", unbuffered, kept);
}

}  // namespace

DIAGNOSTICS_STATE& diagnostics_state() {
    return state;
}

std::mutex& diagnostics_stream_mutex() {
    return stream_mutex;
}

int init_diagnostics(int flags) {
    return setup_diagnostics(flags | DIAG_READ_INIT_DATA, "stdout", "stderr");
}

int init_graphics_diagnostics(int flags) {
    return setup_diagnostics(flags | DIAG_READ_INIT_DATA, "stdoutgfx", "stderrgfx");
}

int setup_diagnostics(int flags, const char* stdout_base, const char* stderr_base) {
    if (state.initialized.exchange(1)) return ERR_INVALID_PARAM;
    state.flags.store(flags);
    state.stdout_file[0] = state.stdout_old[0] = state.stderr_file[0] = state.stderr_old[0] = 0;
    clear_crash_settings(state.crash);
    if (invalid_pair(flags)) return ERR_INVALID_PARAM;

    form_paths(flags, stdout_base, stderr_base);
    // A missing file has nothing to keep: copy_file's error is no error here.
    if (flags & DIAG_SAVE_STDERR) copy_file(state.stderr_file, state.stderr_old);
    if (flags & DIAG_SAVE_STDOUT) copy_file(state.stdout_file, state.stdout_old);

    int retval = redirect_streams(flags);
    if (retval) return retval;
    if (install_fatal_signal_handlers()) return ERR_SIGNAL_OP;
    if (flags & DIAG_READ_INIT_DATA) load_crash_settings("init_data.xml", state.crash);
    return 0;
}

int finish_diagnostics() {
    state.initialized.store(0);
    return 0;
}

bool diagnostics_initialized() {
    return state.initialized.load() != 0;
}

int diagnostics_flag_set(int mask) {
    return state.flags.load() & mask;
}

int cycle_log_files() {
    std::lock_guard<std::mutex> hold(stream_mutex);
    int flags = state.flags.load();
    if ((flags & DIAG_APPEND_STDERR) && state.stderr_bytes > state.stderr_max) {
        int retval = cycle_one(stderr, state.stderr_stream, state.stderr_bytes, state.stderr_file,
                               state.stderr_old, true);
        if (retval) return retval;
    }
    if ((flags & DIAG_APPEND_STDOUT) && state.stdout_bytes > state.stdout_max) {
        int retval = cycle_one(stdout, state.stdout_stream, state.stdout_bytes, state.stdout_file,
                               state.stdout_old, false);
        if (retval) return retval;
    }
    return 0;
}

void set_max_log_sizes(int stdout_max, int stderr_max) {
    std::lock_guard<std::mutex> hold(stream_mutex);
    if (stdout_max) state.stdout_max = stdout_max;
    if (stderr_max) state.stderr_max = stderr_max;
}

void mark_aborted() {
    state.aborted.store(1);
}

int diagnostics_aborted() {
    return state.aborted.load();
}

const char* diagnostics_velto_dir() {
    return state.crash.velto_dir;
}

const char* diagnostics_symstore() {
    return state.crash.symstore;
}

const char* diagnostics_proxy_address() {
    return state.crash.proxy_address;
}

bool diagnostics_use_proxy() {
    return state.crash.use_proxy;
}

void set_symstore(const char* symstore) {
    if (state.crash.symstore[0]) return;
    strlcpy(state.crash.symstore, symstore, sizeof(state.crash.symstore));
}
