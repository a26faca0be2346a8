/*
 * Moves the client-driven flags between the shared atomic record and plain RUNTIME_STATUS values,
 * field by field and without a lock. Callers needing one live field can go to the record itself
 * through runtime_status.
 */
#include "runtime/runtime_status.h"

// A reader running at the same time can see the new no_heartbeat beside the old abort_request.
SHARED_RUNTIME_STATUS& SHARED_RUNTIME_STATUS::operator=(const RUNTIME_STATUS& s) {
    no_heartbeat = s.no_heartbeat;
    suspended = s.suspended;
    quit_request = s.quit_request;
    reread_app_info = s.reread_app_info;
    abort_request = s.abort_request;
    wss = s.wss;
    max_wss = s.max_wss;
    network_suspended = s.network_suspended;
    return *this;
}

int get_runtime_status(RUNTIME_STATUS& status) {
    SHARED_RUNTIME_STATUS& r = runtime_status();
    status.no_heartbeat = r.no_heartbeat;
    status.suspended = r.suspended;
    status.quit_request = r.quit_request;
    status.reread_app_info = r.reread_app_info;
    status.abort_request = r.abort_request;
    status.wss = r.wss;
    status.max_wss = r.max_wss;
    status.network_suspended = r.network_suspended;
    return 0;
}

SHARED_RUNTIME_STATUS& runtime_status() {
    // Never destroyed: the timer thread may still read it while the process
    // runs its exit handlers.
    static SHARED_RUNTIME_STATUS* record = new SHARED_RUNTIME_STATUS;
    return *record;
}
