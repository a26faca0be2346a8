// The ending for an exception that reached main: an allocation refused, a
// length past a container's limit, anything the code below did not handle.
#pragma once

#include "driver/run_state.h"

// Logs what failed, powers the VM off (left registered, so that its disk and
// snapshots serve the restart) and asks the client for a restart a day
// later. A failure while powering off is logged and the exit goes ahead.
[[noreturn]] void end_after_exception(DRIVER_STATE& state, const char* what);
