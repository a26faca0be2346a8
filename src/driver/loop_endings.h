// The monitoring loop's endings, in the priority an iteration honours them:
// lost contact, client gone or quit, abort, the guest's completion and
// temporary-exit files, the VM gone, guest memory exhaustion. Each one that
// applies ends the process.
#pragma once

#include "driver/run_state.h"

// After a failed poll: VirtualBox can no longer be reached.
void end_lost_communication(DRIVER_STATE& state);

// The client's and the guest's requests, then the VM's own ending.
void end_on_requests(DRIVER_STATE& state);
// The client's alone: gone or quit, abort.
void end_on_client_requests(DRIVER_STATE& state);

// The guest says the job is done: the VM removed, a finish with the guest's
// code. The VM's identifier must be set.
[[noreturn]] void end_on_completion_file(DRIVER_STATE& state);

// A pause, resume or checkpoint that failed for good: the message,
// the VM powered off, a temporary exit.
void end_unmanageable(DRIVER_STATE& state, const char* message);

// A checkpoint: snapshot, then the checkpoint files and the runtime told.
// The snapshot's result; nothing else happens when it fails.
int take_checkpoint(DRIVER_STATE& state);
