// The job's side traffic with the client besides status: trickle-up
// messages, requests to upload an output file early and the client's verdicts
// on them, and trickle-down messages. Each travels as a small file in the slot
// directory (the current directory) plus a one-line notice in the shared
// segment: channel 6 to the client, channel 7 from it.
//
// The job's thread calls the velto_ functions, upload_file_status and
// receive_trickle_down; the timer thread sends the notices and takes the
// client's announcements (timer_steps.h). The flags the two share are atomic
// and the upload-status list is guarded, so both may run at once.
#pragma once

#include <string>

// The file a trickle-up message is written to; one trickle waits at a time.
constexpr const char TRICKLE_UP_FILE[] = "trickle_up.xml";

// Writes trickle_up.xml: "<variety>%s</variety>\n" with the variety, then
// the text unchanged, and queues the notice. The file appears whole or not
// at all. 0; -116 (ERR_NULL) when variety or text is null; -108 (ERR_FOPEN)
// when the file cannot be created; -103 (ERR_WRITE) when it was not written
// whole, -109 (ERR_RENAME) when it could not be put in place (no notice is
// queued then, and any earlier trickle stays). A trickle written before the
// client collected the previous one replaces it.
int velto_send_trickle_up(const char* variety, const char* text);

// A trickle_up.xml left by an earlier run that ended before its notice went
// out would wait for ever, and every later trickle behind it: queues its
// notice again. True when there was one. For start-up.
bool announce_waiting_trickle_up();

// Asks the client to upload the file with this logical name now: writes the
// empty file velto_ufr_<logical name>, queues the notice and starts watching
// channel 7 for the client's verdict. 0; the resolver's error (-116 for a
// null name); -108 when the request file cannot be created.
int velto_upload_file(const char* logical_name);
inline int velto_upload_file(const std::string& logical_name) {
    return velto_upload_file(logical_name.c_str());
}

// The status the client reported for the file with exactly this logical name
// (the first report wins when the client reported more than once), or -161
// (ERR_NOT_FOUND) when none has been reported.
int upload_file_status(const char* logical_name);
inline int upload_file_status(const std::string& logical_name) {
    return upload_file_status(logical_name.c_str());
}

// Starts watching channel 7 and looks for a file whose name contains
// "trickle_down": true with its name copied into buffer (at most size bytes,
// not terminated when the name fills them). False when there is none; later
// calls then return false without listing the directory until the client
// announces new files. The file is the job's to read and remove.
bool receive_trickle_down(char* buffer, int size);

// The channel-7 work for <upload_file_status/>: reads every velto_ufs_ file
// of the current directory and appends (logical name, status) to the list,
// writing one message for each file that cannot be opened or parsed. Files
// are never deleted, so every announcement appends them all again. Timer
// thread (tests: any one thread at a time).
void handle_upload_file_status();

// Back to the start-up state: nothing pending, not watching, trickle-down
// files presumed waiting, no statuses. For start-up and tests; not while the
// timer thread runs.
void reset_trickle_messages();
