// A scenario: what the slot-runner does as a client while the job runs,
// written as a text file of timed actions, one a line:
//
//   at 5 suspend                   control requests: suspend, resume, quit,
//   at 8 resume                    abort, network_available
//   at 12 reread_app_info cpu_usage_limit=50   rewrite init_data.xml, then ask
//   at 3 network off               heartbeats carry suspend_network until "on"
//   at 30 stop_heartbeats          no heartbeats from then on
//   at 40 vanish                   the client dies: no traffic at all
//   at 9 signal TERM               a signal to the job process (TERM, INT,
//                                  HUP, KILL, STOP, CONT or a number), as
//                                  a shutdown or a console sends it
//   restart_after_temporary_exit 2 restart after a temporary exit, waiting at
//                                  most this long instead of the job's delay
//   upload_status 0                the status every upload is answered with
//   upload_status result.zip -161  ... or one file's
//
// Times are seconds since the first run started. Blank lines and lines
// starting with '#' are ignored.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

enum ACTION_KIND {
    ACTION_SUSPEND,
    ACTION_RESUME,
    ACTION_QUIT,
    ACTION_ABORT,
    ACTION_NETWORK_AVAILABLE,
    ACTION_REREAD_APP_INFO,
    ACTION_NETWORK_OFF,
    ACTION_NETWORK_ON,
    ACTION_STOP_HEARTBEATS,
    ACTION_VANISH,
    ACTION_SIGNAL,
};

struct SCENARIO_ACTION {
    double at = 0;
    ACTION_KIND kind = ACTION_SUSPEND;
    // For reread_app_info: the init-data values to change first, in order.
    std::vector<std::pair<std::string, std::string>> settings;
    int signal = 0;  // for signal
};

struct SCENARIO {
    std::vector<SCENARIO_ACTION> actions;  // by time; equal times keep file order
    double restart_delay = -1;             // below 0: no restart
    int default_upload_status = 0;
    std::map<std::string, int> upload_status;  // by logical file name

    // The status to answer an upload of logical file name with.
    int upload_status_for(const std::string& name) const;
};

// Fills s from the text. 0; -126 with error naming the line ("line 3: ...")
// for an unknown action, a bad time or a missing argument.
int parse_scenario(const std::string& text, SCENARIO& s, std::string& error);

// parse_scenario on a file; -108 when it cannot be read.
int read_scenario_file(const std::string& path, SCENARIO& s, std::string& error);

// The control message an action sends on channel 0, or null for an action
// that sends none.
const char* control_message(ACTION_KIND kind);
