// The VM process: what VBoxHeadless is to VirtualBox. startvm starts it
// detached (its own session, standard streams on /dev/null, so it never
// holds its caller's pipe); it lives while the VM runs, writes
// <vm folder>/Logs/VBox.log, burns CPU at the guest's rate under the CPU
// execution cap, runs the guest script, and carries out the requests
// controlvm leaves in the machine settings (pause, resume, savestate,
// poweroff). It is this same program started under the name VBoxHeadless.
#pragma once

#include <sys/types.h>

#include <string>

// VBoxHeadless --startvm <uuid> --settings <file> [--startpipe <fd>]:
// runs the VM until it ends; returns the process's exit status (the guest's
// exit code after a shutdown by the guest).
int vm_process_main(int argc, char** argv);

// Whether the VM process pid with the given start time (field 22 of
// /proc/<pid>/stat) is alive: a zombie is not, nor a reused pid.
bool vm_process_alive(pid_t pid, long long start_ticks);
long long process_start_ticks(pid_t pid);
