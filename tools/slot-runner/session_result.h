// What a slot-runner session saw: every run of the job and the side traffic
// the client took in. The summary prints it.
#pragma once

#include <string>
#include <vector>

#include "job_process.h"
#include "status_values.h"

struct RUN_RESULT {
    JOB_ENDING ending;
    bool timed_out = false;      // it reached --timeout: asked to quit, killed if it stayed
    bool finish_called = false;  // velto_finish_called existed at the end
    std::string finish_text;
    bool temporary_exit = false;  // velto_temporary_exit existed at the end
    std::string temporary_exit_text;
    int temporary_exit_delay = 0;  // its first line
    STATUS_VALUES status;
    double elapsed = 0;  // seconds from start to end
};

struct TRICKLE_RECORD {
    int run = 0;       // 1-based
    std::string path;  // where the collected trickle_up.xml now lies
    std::string text;  // its contents
};

struct UPLOAD_RECORD {
    int run = 0;
    std::string name;       // the logical file name
    int status = 0;         // what the client answered
    std::string collected;  // the copy of the file, empty when it was missing
};

struct ANNOUNCEMENT_RECORD {
    int run = 0;
    std::string text;
};

struct SESSION_RESULT {
    std::vector<RUN_RESULT> runs;
    std::vector<TRICKLE_RECORD> trickles;
    std::vector<UPLOAD_RECORD> uploads;
    std::vector<ANNOUNCEMENT_RECORD> announcements;
    bool vanished = false;  // the scenario made the client vanish
    std::string error;      // why the session stopped early, if it did
};
