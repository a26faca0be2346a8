// A finish outlives the process that decided it. A finish removes the VM and
// its disk first and tells the client seconds later; a wrapper killed in
// between leaves a slot with the VM half removed or gone. The finish is
// recorded before the removal, and the next start that finds the record, or
// the guest's completion file, finishes the same way without the VM.
#pragma once

#include <string>

#include "driver/run_state.h"

// Keeps the finish about to be made; called before the VM is removed. A
// record that cannot be written is logged and the finish goes on.
void record_finish(int status, bool is_notice = false, const std::string& message = "");

// At start-up, once the VM and its media are named: ends the process when an
// earlier run was finishing the job, or the guest has said it is done,
// removing whatever is left of the VM. Returns when there is neither.
void finish_what_was_under_way(DRIVER_STATE& state);
