// SIGTERM, SIGINT and SIGHUP (a system shutdown, a console interrupted or
// closed) taken as the client's quit, so that a job that hears them ends the
// way it ends on <quit/> instead of dying with its work half done. The
// handler only records; the timer thread carries the request on.
#pragma once

// Installs the recording handler for the three signals, with the
// restart-system-calls flag. A signal that is ignored stays ignored (a job
// started under nohup). The handler sets quit_request at once and keeps the
// signal for take_termination_signal. 0, or -179 when reading or changing an
// action fails.
int install_termination_handlers();

// The signal recorded since the last call, 0 when none. Timer thread.
int take_termination_signal();

// "SIGTERM", "SIGINT", "SIGHUP", or "signal" for any other.
const char* termination_signal_name(int signal);
