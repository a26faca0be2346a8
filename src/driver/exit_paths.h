// The endings of the process after the runtime has started. A finish ends the
// process through the runtime. A temporary exit asks the client to restart
// the job later; when the runtime cannot write its file, the call returns and
// the caller goes on as if the condition had not been met.
#pragma once

#include <string>

// temporary_exit(delay, reason, is_notice); returns only when the runtime
// could not write velto_temporary_exit (after a log line).
void end_temporarily(int delay_seconds, const char* reason, bool is_notice = false);

// velto_finish(status).
[[noreturn]] void end_with_status(int status);
