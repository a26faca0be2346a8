// RUNTIME_STATUS: the flags the client drives, as the runtime's timer thread
// records them from the shared segment. The job reads them and acts; it may
// set or clear reread_app_info and nothing else.
//
// no_heartbeat, quit_request and abort_request stay set once set (only the
// runtime's start-up clears them); suspended is cleared by a resume;
// network_suspended is recomputed from every heartbeat.
#pragma once

#include <atomic>

struct RUNTIME_STATUS {
    int no_heartbeat = 0;       // the client is gone (heartbeat timeout or client process vanished)
    int suspended = 0;          // the client asked to suspend and has not resumed
    int quit_request = 0;       // the client (or SIGTERM, SIGINT, SIGHUP) asked the job to quit
    int reread_app_info = 0;    // the init data changed and should be re-read
    int abort_request = 0;      // the client asked the job to abort
    double wss = 0;             // working-set size last reported by the client
    double max_wss = 0;         // maximum working-set size last reported by the client
    int network_suspended = 0;  // the client has suspended network use
};

// The runtime's own record. The timer thread writes it while the job reads
// it, so every field is atomic; each field is consistent on its own, the
// record as a whole is not a snapshot.
struct SHARED_RUNTIME_STATUS {
    std::atomic<int> no_heartbeat{0};
    std::atomic<int> suspended{0};
    std::atomic<int> quit_request{0};
    std::atomic<int> reread_app_info{0};
    std::atomic<int> abort_request{0};
    std::atomic<double> wss{0};
    std::atomic<double> max_wss{0};
    std::atomic<int> network_suspended{0};

    // Stores every field of s (a test's or start-up's reset).
    SHARED_RUNTIME_STATUS& operator=(const RUNTIME_STATUS& s);
};

// Copies the runtime's record into status. Returns 0. Any thread.
int get_runtime_status(RUNTIME_STATUS& status);

// The runtime's own record, for the runtime's parts (and the job's direct
// reads of single fields).
SHARED_RUNTIME_STATUS& runtime_status();
