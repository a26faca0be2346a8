// Starting VBoxManage without a shell and collecting what it prints.
#pragma once

#include <string>
#include <vector>

// Runs args[0], found on PATH, with args as its argument vector and the
// current environment. Standard input is inherited; standard output and
// standard error share one pipe, which is read to its end into output (its
// earlier content kept) before the child is reaped. The child starts with no
// signal blocked and SIGPIPE at its default. Reads and waits go on through
// interrupting signals (the runtime's timer ticks in this process). The exit
// status is not looked at.
// Returns 0, or -1 with error set to the errno when the program could not be
// started (output then untouched).
int vbm_spawn_capture(const std::vector<std::string>& args, std::string& output, int& error);
