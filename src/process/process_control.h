// Signals to processes, probes, waits and priorities. Safe from any thread
// except the descendant operations, which wait for children of the caller.
#pragma once

// SIGCONT (resume) or SIGSTOP to every descendant of the calling process.
void suspend_or_resume_descendants(bool resume);

// child_pid 0: one SIGTERM to every descendant of the calling process, no
// waiting. Otherwise SIGTERM to child_pid, then up to 10 s (checked once a
// second) for the caller's children among the descendants to be reaped; after
// that SIGTERM to every descendant, and to every one found again afterwards.
// Waiting reaps those children. A negative child_pid does nothing: it would
// name a process group.
void kill_descendants(int child_pid);

// SIGCONT or SIGSTOP to one process: the kill call's result (0 or -1). A
// pid of 0 or below is refused (-1), as by kill_process and process_exists.
int suspend_or_resume_process(int pid, bool resume);

// SIGKILL: 0, or -164 (ERR_KILL) on any failure, a process already gone
// or a pid of 0 or below included.
int kill_process(int pid);

// Whether the process still runs (another user's counts): false once it has
// ended, reaped or a zombie, which has ended even if nobody reaps it, and for
// a pid <= 0. A PROCESS_WATCH asks the same more cheaply, again and again.
bool process_exists(int pid);

// Blocking wait for a child: the status word exactly as waitpid reports it,
// or -1 when the wait fails (not a child, already reaped) or pid <= 0 (which
// would take any child).
int wait_for_process(int pid);

// (user + system ticks) / 100, read from /proc/<pid>/stat by skipping 13
// blank-separated words, so a command name with blanks shifts the fields and
// gives a wrong figure (process_tree_cpu_time reads it right). 0 when the
// file cannot be read or fewer than two numbers are found.
double process_cpu_time_from_stat(int pid);

// Priority class to nice value: 1 → 19, 2 → 10, 4 → -10, 5 → -16, else 0.
int priority_to_nice(int priority_class);
