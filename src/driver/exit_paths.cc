#include "driver/exit_paths.h"

#include "lib/log/log_msg.h"
#include "runtime/runtime.h"

void end_temporarily(int delay_seconds, const char* reason, bool is_notice) {
    int retval = temporary_exit(delay_seconds, reason, is_notice);
    // Carrying on would find the VM just powered off or saved, clean it up
    // and finish with 0: a job reported done with its disk image deleted.
    // Ending without velto_finish_called has the client start it again, and
    // the VM is left as the exit path left it.
    log_msg(
        "ERROR: velto_temporary_exit could not be written (%d); exiting so that the job is "
        "restarted.",
        retval);
    runtime_exit(0);
}

void end_with_status(int status) {
    velto_finish(status);
}
