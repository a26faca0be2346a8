#include "driver/exit_paths.h"

#include "driver/log_msg.h"
#include "runtime/runtime.h"

void end_temporarily(int delay_seconds, const char* reason, bool is_notice) {
    int retval = temporary_exit(delay_seconds, reason, is_notice);
    log_msg("Temporary exit failed (%d); carrying on.", retval);
}

void end_with_status(int status) {
    velto_finish(status);
}
