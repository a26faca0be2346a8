// Diagnostics: the process's standard error (and, if asked, standard output)
// re-opened onto files in the slot directory, fatal signals answered with a
// stack trace and a known exit code, time-stamped trace lines, and the
// crash-report settings of init_data.xml.
//
// One state per process. Set-up and finish are for the main thread at start
// and exit; the flag, exit-code and aborted accessors may be used from any
// thread and from a signal handler.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>

struct TEXT_STREAM;

// Flag bits; any other bits are accepted and do nothing.
constexpr int DIAG_SAVE_STDERR = 0x0008;       // copy the stderr file to its .old name
constexpr int DIAG_SAVE_STDOUT = 0x0010;       // copy the stdout file to its .old name
constexpr int DIAG_APPEND_STDERR = 0x0020;     // stderr onto its file, appending, unbuffered
constexpr int DIAG_APPEND_STDOUT = 0x0040;     // stdout onto its file, appending
constexpr int DIAG_OVERWRITE_STDERR = 0x0080;  // stderr onto its file, truncated, unbuffered
constexpr int DIAG_OVERWRITE_STDOUT = 0x0100;  // stdout onto its file, truncated
constexpr int DIAG_TRACE_STDERR = 0x0200;      // trace_msg writes to standard error
constexpr int DIAG_TRACE_STDOUT = 0x0400;      // trace_msg writes to standard output
constexpr int DIAG_READ_INIT_DATA = 0x1000;    // read the crash-report settings
constexpr int DIAG_HOME_DIR = 0x2000;          // files in $HOME/.VELTO, not the current directory
constexpr int DIAG_DEFAULT_FLAGS = 0x227;      // the driver's and the runtime's set
constexpr int DIAG_DEFAULT_LOG_MAX = 2097152;  // initial size limit of each appended file
constexpr int DIAG_DEFAULT_SIGNAL_EXIT = 193;  // exit code after a fatal signal

// setup_diagnostics(flags | DIAG_READ_INIT_DATA) with the base names "stdout"
// and "stderr" (the job's) or "stdoutgfx" and "stderrgfx" (a graphics
// program's).
int init_diagnostics(int flags);
int init_graphics_diagnostics(int flags);

// Re-opens the streams onto "<base>.txt" (old copies "<base>.old") in the
// current directory, or in $HOME/.VELTO with DIAG_HOME_DIR; installs the
// fatal-signal handlers; reads init_data.xml with DIAG_READ_INIT_DATA (a
// missing file leaves the settings empty). Returns 0; -178 when already set
// up or for an append and overwrite pair on one stream (the set-up mark then
// stays, nothing else is done); -108 when a stream cannot be re-opened (the
// later steps are then skipped); -179 when a handler cannot be installed.
int setup_diagnostics(int flags, const char* stdout_base, const char* stderr_base);

// Clears the set-up mark so that diagnostics may be set up again; the
// streams stay where they are. Returns 0.
int finish_diagnostics();

bool diagnostics_initialized();
// The set-up flags AND mask.
int diagnostics_flag_set(int mask);

// Writes "[<asctime>] TRACE: <message>\n" to standard error and/or standard
// output as the trace flags say, counting the bytes for cycle_log_files.
// Returns the last write's result, or 0 when tracing is off. Thread-safe.
int trace_msg(const char* format, ...) __attribute__((format(printf, 1, 2)));

// For each appended stream whose traced byte count exceeds its limit: copies
// its file to the .old name and re-opens the stream onto the file truncated.
// 0, or -108 when the stream is missing or cannot be re-opened. Thread-safe
// with trace_msg.
int cycle_log_files();

// A nonzero value replaces the corresponding limit (bytes).
void set_max_log_sizes(int stdout_max, int stderr_max);

// The exit code the fatal-signal handler ends the process with (193 until
// set). The runtime sets its exit status here just before it ends.
void set_signal_exit_code(int code);

// Set by the runtime before it ends the worker on a client abort.
void mark_aborted();
int diagnostics_aborted();

// Crash-report settings as read from init_data.xml at set-up.
struct CRASH_SETTINGS {
    char velto_dir[4096] = {};
    char symstore[256] = {};
    bool use_proxy = false;
    char proxy_address[256] = {};  // "server:port", only when use_proxy
};

// Empties every field.
void clear_crash_settings(CRASH_SETTINGS& s);
// Scans lines of at most 256 bytes up to the end or a line holding
// "</app_init_data>"; the first matching tag of a line wins, and a tag is
// found only when it opens and closes on that line. Fills the proxy address
// from server name and port when <use_http_proxy/> was seen.
void read_crash_settings(TEXT_STREAM& in, CRASH_SETTINGS& s);
// read_crash_settings over the file at path; nothing happens (and -108 is
// returned) when it cannot be opened.
int load_crash_settings(const char* path, CRASH_SETTINGS& s);

// Accessors of the settings read at set-up; empty texts when none.
const char* diagnostics_velto_dir();
const char* diagnostics_symstore();
const char* diagnostics_proxy_address();
bool diagnostics_use_proxy();
// Stores a symbol store (cut to 255 characters) only when none is set.
void set_symstore(const char* symstore);

// The state the diagnostics files share; for them only.
struct DIAGNOSTICS_STATE {
    std::atomic<int> initialized{0};
    std::atomic<int> flags{0};
    std::atomic<int> aborted{0};
    char stdout_file[4096] = {};
    char stdout_old[4096] = {};
    char stderr_file[4096] = {};
    char stderr_old[4096] = {};
    // The re-opened streams (null when not re-opened), the bytes trace_msg
    // wrote to each and their limits; guarded by diagnostics_stream_mutex().
    FILE* stderr_stream = nullptr;
    FILE* stdout_stream = nullptr;
    double stderr_bytes = 0;
    double stdout_bytes = 0;
    double stderr_max = DIAG_DEFAULT_LOG_MAX;
    double stdout_max = DIAG_DEFAULT_LOG_MAX;
    CRASH_SETTINGS crash;
};
DIAGNOSTICS_STATE& diagnostics_state();
std::mutex& diagnostics_stream_mutex();
