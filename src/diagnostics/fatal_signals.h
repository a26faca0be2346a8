// The handler of fatal signals: a line naming the signal, a stack trace and an
// immediate exit with the code set_signal_exit_code gave (193 by default).
// SIGHUP and SIGPIPE only get their line; the process goes on.
#pragma once

// Exported under this name, with C linkage, for whoever inspects the process.
// Runs in whichever thread took the signal. The signal's line and the final
// "\nExiting...\n" go through the standard-error stream; the trace is written
// straight to descriptor 2. errno is kept for the signals that return.
extern "C" __attribute__((visibility("default"))) void velto_catch_signal(int signal);

// For SIGILL, SIGABRT, SIGBUS, SIGSEGV, SIGSYS and SIGPIPE in this order: a
// signal that is ignored stays ignored; otherwise only its handler becomes
// velto_catch_signal, its mask and flags are kept. 0, or -179 when reading
// or changing an action fails.
int install_fatal_signal_handlers();

// The exit code velto_catch_signal ends the process with.
int signal_exit_code();
