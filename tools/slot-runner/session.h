// A whole slot-runner session, as the client handles one job: the slot
// prepared, the segment created, init_data.xml written, the job run (and run
// again after a temporary exit when the scenario asks for it), then the
// segment removed.
#pragma once

#include "options.h"
#include "scenario.h"
#include "session_result.h"

// Runs the session and fills result. 0 when the job ran (whatever its
// ending); otherwise the first error (slot, segment, init data, start), with
// result.error saying what failed.
int run_session(const RUNNER_OPTIONS& o, const SCENARIO& scenario, SESSION_RESULT& result);
