// What the timer thread does for the runtime's side traffic: the trickle-up
// and upload notices and the channel-7 messages (trickle_messages.cc), and
// the announcements (graphics_status.cc). Called from the timer thread only.
#pragma once

struct SHM_SEGMENT;

// Once a second: sends the pending trickle-up / upload notice on channel 6,
// keeping it pending when the channel is full.
void trickle_notice_step(SHM_SEGMENT* segment);

// Whether channel 7 is being watched (an upload was requested or the job
// asked for trickle-down files).
bool trickle_down_watching();

// Every tick while watching, for a message taken from channel 7.
void handle_trickle_down_message(const char* message);

// Once a second: sends a pending announcement on channel 3 when it is empty.
void announcement_step(SHM_SEGMENT* segment);
