// Starting a program in a child process, waiting for a directory's lock, and
// ending the process on purpose.
#pragma once

// Forks; the child changes into directory (when not null or empty) and
// executes path with the first argument_count entries of arguments (no search
// of PATH). When either step fails the child writes the system error
// ("chdir: ..." or "execv: ...") to standard error and exits with the error
// number. With a nonzero check_delay the parent waits 3 s (the value is a
// switch, not a duration) and returns -1 when the child has already ended.
// Otherwise child_pid receives the child's pid and the result is 0; -147
// (ERR_FORK) when fork fails. The child must be waited for by the caller.
int run_program(const char* directory, const char* path, int argument_count,
                const char* const* arguments, double check_delay, int& child_pid);

// Tries the lock of "<directory>/lockfile" (lock_directory) once a second:
// 0 once it is taken, else the last error (-194 while another process holds
// it) after timeout_seconds. The lock, once taken, is held until the process
// ends; call from one thread.
int wait_for_lock_file(const char* directory, double timeout_seconds);

// Ends the process with SIGABRT.
[[noreturn]] void abort_program();
