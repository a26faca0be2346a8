// Signals to processes, probes, waits and priorities.
#pragma once

// SIGCONT (resume) or SIGSTOP to every descendant of the calling process.
void suspend_or_resume_descendants(bool resume);
// SIGTERM to child_pid (every descendant when 0) and its descendants; see
// process_control.cc for the waiting.
void kill_descendants(int child_pid);
// SIGCONT or SIGSTOP to one process: the system call's result.
int suspend_or_resume_process(int pid, bool resume);
// SIGKILL: 0, or -164 on any failure (a process already gone included).
int kill_process(int pid);
// Whether the process still runs: the signal-0 probe (a permission failure
// counts as running), and a zombie counts as gone.
bool process_exists(int pid);
// Blocking wait: the status word exactly as the wait call reports it.
int wait_for_process(int pid);
// (user + system ticks) / 100 from /proc/<pid>/stat, counting blank-separated
// words; 0 when it cannot be read.
double process_cpu_time_from_stat(int pid);
// Priority class to nice value: 1 → 19, 2 → 10, 4 → -10, 5 → -16, else 0.
int priority_to_nice(int priority_class);
