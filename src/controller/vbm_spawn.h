// Starting VBoxManage without a shell and collecting what it prints.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// How long one VBoxManage run may take before it is stopped, in seconds: long
// enough for a save or a live snapshot of a large VM on a slow disk, short
// enough that a hung tool does not keep the wrapper from acting on a quit, an
// abort or a lost client for good.
constexpr double VBOXMANAGE_TIME_LIMIT = 900;

// How much of one run's output is kept, in bytes. The largest legitimate
// texts (showvminfo of a VM with hundreds of snapshots, debugvm statistics)
// stay far below it; a broken tool that prints without end must not take
// the wrapper's memory with it.
constexpr size_t VBOXMANAGE_OUTPUT_LIMIT = 4 * 1024 * 1024;
// What a run cut at that limit keeps of its output for the error report.
constexpr size_t VBOXMANAGE_CUT_OUTPUT_KEPT = 16 * 1024;

// Runs args[0], found on PATH, with args as its argument vector and the
// environment of vbm_child_environ. Standard input is inherited; standard output and
// standard error share one pipe, which is read to its end into output (its
// earlier content kept) before the child is reaped. When the tool has ended
// but something it started holds the pipe open, what comes within a second
// is kept and the run is over. The child starts with no signal blocked and
// SIGPIPE at its default. Reads and waits go on through interrupting signals
// (the runtime's timer ticks in this process).
// time_limit (seconds, on the monotonic clock) bounds the whole run: when it
// passes with the tool still running (a tool that ended meanwhile, as while
// this process was stopped, is taken with its output), the tool is killed
// with SIGKILL and reaped (given up after 10 s, for
// a tool stuck in the kernel); what it started is left alone, since
// VirtualBox's service and VM processes are meant to outlive it.
// Returns 0; -1 with error set to the errno when the program could not be
// started (output then untouched); ERR_TIMEOUT with error = ETIMEDOUT when the
// limit passed (output holds what the child printed until then).
// Output past output_limit bytes (output's earlier content counted) is read
// and dropped, so the tool never blocks on a full pipe; the run then ends as
// usual and returns ERR_BUFFER_OVERFLOW in place of 0 (ERR_TIMEOUT still
// wins), with *output_cut, when given, set.
// exit_status, when given, receives the tool's exit status on a return of 0
// (128 + the signal for a tool a signal ended), else -1; also -1 when the tool
// could not be waited for (SIGCHLD ignored).
int vbm_spawn_capture(const std::vector<std::string>& args, std::string& output, int& error,
                      double time_limit = VBOXMANAGE_TIME_LIMIT, int* exit_status = nullptr,
                      size_t output_limit = VBOXMANAGE_OUTPUT_LIMIT, bool* output_cut = nullptr);
