// The endings of the process after the runtime has started. A finish ends the
// process through the runtime. A temporary exit asks the client to restart
// the job later; when the runtime cannot write its file (a full disk), the
// process still ends, with 0 and without velto_finish_called, so that the
// client starts the job again instead of counting it done.
#pragma once

#include <string>

// temporary_exit(delay, reason, is_notice); when the runtime could not write
// velto_temporary_exit, a log line and runtime_exit(0).
[[noreturn]] void end_temporarily(int delay_seconds, const char* reason, bool is_notice = false);

// velto_finish(status).
[[noreturn]] void end_with_status(int status);
