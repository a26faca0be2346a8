// The summary a session ends with: for people by default, as JSON for tests
// and scripts. The JSON puts every field of a run on a line of its own, in a
// fixed order, so a test may look for whole lines:
//
//   {
//     "runs": [
//       {
//         "exit_status": 0,
//         "signal": 0,
//         "timed_out": false,
//         "finish_called": "0\n",
//         "temporary_exit": null,
//         "elapsed": 3.104233,
//         "status_messages": 4,
//         "current_cpu_time": 0.012000,
//         "checkpoint_cpu_time": 0.000000,
//         "fraction_done": 1.000000,
//         "want_network": 0,
//         "other_pid": 0,
//         "bytes_sent": 0.000000,
//         "bytes_received": 0.000000
//       }
//     ],
//     "trickles": [
//       {"run": 1, "path": "...", "text": "<variety>v</variety>\n..."}
//     ],
//     "uploads": [
//       {"run": 1, "name": "out.txt", "status": 0, "collected": "..."}
//     ],
//     "announcements": [
//       {"run": 1, "text": "<web_graphics_url>...</web_graphics_url>"}
//     ],
//     "vanished": false,
//     "error": ""
//   }
//
// exit_status is null for a run a signal ended, fraction_done and
// current_cpu_time null before any report, finish_called and temporary_exit
// null when the file was not there.
#pragma once

#include <string>

#include "session_result.h"

std::string summary_json(const SESSION_RESULT& r);
std::string summary_text(const SESSION_RESULT& r);

// s as a JSON string literal, quotes included.
std::string json_string(const std::string& s);
