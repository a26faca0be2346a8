// Processes of the host the benchmark answers for: idle ones it adds as
// load, the VM processes its runs leave, and its own interruption.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Set by SIGINT or SIGTERM once stop_on_signals has been called; every
// wait of the benchmark gives up when it is set.
bool stop_requested();
void stop_on_signals();

// Forks count children that only pause(). Their pids; fewer when the host
// refuses more (the caller decides whether that is enough).
std::vector<pid_t> start_idle_processes(int count);
// Kills and reaps every one of them.
void end_idle_processes(std::vector<pid_t>& pids);

// True while the process exists and is not a zombie (its /proc/<pid>/stat
// state).
bool process_alive(pid_t pid);

// Kills every VM process the home's calls log names (VBoxHeadless lines)
// whose /proc/<pid>/cmdline still holds VBoxHeadless. The number killed.
int kill_vm_processes(const std::string& home);

// Sleeps for the given seconds, waking early when a stop is requested.
void pause_for(double seconds);
