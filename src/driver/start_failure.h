// What a failed VM start means for the job: a finish (the VM cleaned up, the
// job failed) or a temporary exit (the VM left as it is, the job restarted
// later). The decision is a function of run's result and of what the VM log
// shows, so it can be checked without a VM.
#pragma once

#include <string>

// The controller's four scans of the VM log, in the order they are asked.
struct START_FAILURE_SCANS {
    bool extensions_disabled = false;     // hardware acceleration off in the BIOS
    bool extensions_unsupported = false;  // acceleration required, processor lacks it
    bool extensions_in_use = false;       // another hypervisor holds acceleration
    bool host_out_of_memory = false;      // the host could not give the VM its memory
};

struct START_FAILURE_CLASS {
    std::string explanation;  // logged as "\n%s" when not empty
    bool unrecoverable = true;
    bool skip_cleanup = false;  // the VM must not be touched any more
    bool dump_logs = false;     // the hypervisor logs go to the job's log
    std::string reason;         // temporary exit's reason; empty = none
    int delay = 0;              // temporary exit's delay in seconds
    int exit_status = 0;        // finish status
};

// The first row of the classification table that matches result, then the
// scans. default_delay is the delay of the rows that name none.
START_FAILURE_CLASS classify_start_failure(int result, const START_FAILURE_SCANS& scans,
                                           int default_delay);
