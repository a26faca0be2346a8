// The segment the client and the job share: eight fixed one-way channels of
// 1024 bytes, each holding at most one text message. The layout is what the
// client program expects byte for byte, so it is plain bytes: no padding, no
// alignment beyond one byte.
//
// Each channel has one writer and one reader, and no lock. The full flag is
// the hand-over: the writer stores the text and then sets the flag (release);
// the reader tests the flag (acquire), copies the text and only then clears
// the flag (release). So a sender may run in one thread or process and the
// receiver in another without further synchronisation; two senders on one
// channel must be serialised by their owner.
#pragma once

#include <cstddef>

constexpr int SHM_CHANNEL_SIZE = 1024;
// Bytes of text a channel holds, the terminating NUL included.
constexpr int SHM_MSG_SIZE = SHM_CHANNEL_SIZE - 1;
// Characters of the longest message that arrives whole.
constexpr int SHM_MAX_MSG_LEN = SHM_MSG_SIZE - 1;

struct SHM_CHANNEL {
    char full;               // 1: a message is waiting; 0: empty. Access through the operations.
    char buf[SHM_MSG_SIZE];  // the message, NUL-terminated
};

// Channel indexes and what each carries.
constexpr int SHM_CONTROL = 0;       // client to job: suspend, resume, quit, abort, reread, network
constexpr int SHM_RESERVED_1 = 1;    // unused here; kept for the layout
constexpr int SHM_RESERVED_2 = 2;    // unused here; kept for the layout
constexpr int SHM_ANNOUNCE = 3;      // job to client: web graphics URL, remote desktop address
constexpr int SHM_HEARTBEAT = 4;     // client to job: heartbeat, working-set sizes, network state
constexpr int SHM_STATUS = 5;        // job to client: CPU time, checkpoint CPU time, fraction done
constexpr int SHM_TRICKLE_UP = 6;    // job to client: new trickle-up, new upload file
constexpr int SHM_TRICKLE_DOWN = 7;  // client to job: trickle-down, upload file status
constexpr int SHM_NUM_CHANNELS = 8;

struct SHM_SEGMENT {
    SHM_CHANNEL channels[SHM_NUM_CHANNELS];
};

static_assert(sizeof(SHM_CHANNEL) == 1024, "a channel is 1024 bytes");
static_assert(alignof(SHM_CHANNEL) == 1, "a channel is plain bytes");
static_assert(offsetof(SHM_CHANNEL, full) == 0, "the full flag is byte 0");
static_assert(offsetof(SHM_CHANNEL, buf) == 1, "the text starts at byte 1");
static_assert(sizeof(SHM_SEGMENT) == 8192, "the segment is 8192 bytes");
static_assert(offsetof(SHM_SEGMENT, channels[SHM_CONTROL]) == 0, "channel offsets");
static_assert(offsetof(SHM_SEGMENT, channels[SHM_RESERVED_1]) == 1024, "channel offsets");
static_assert(offsetof(SHM_SEGMENT, channels[SHM_RESERVED_2]) == 2048, "channel offsets");
static_assert(offsetof(SHM_SEGMENT, channels[SHM_ANNOUNCE]) == 3072, "channel offsets");
static_assert(offsetof(SHM_SEGMENT, channels[SHM_HEARTBEAT]) == 4096, "channel offsets");
static_assert(offsetof(SHM_SEGMENT, channels[SHM_STATUS]) == 5120, "channel offsets");
static_assert(offsetof(SHM_SEGMENT, channels[SHM_TRICKLE_UP]) == 6144, "channel offsets");
static_assert(offsetof(SHM_SEGMENT, channels[SHM_TRICKLE_DOWN]) == 7168, "channel offsets");

// Places text in the channel unless a message is waiting there. Text longer
// than SHM_MAX_MSG_LEN characters is cut to that length. Returns false, with
// nothing changed, when the channel is full or text is null; true when placed.
bool send_msg(SHM_CHANNEL* channel, const char* text);

// Places text like send_msg, replacing any waiting message (which is lost).
// A null text places an empty message. Only for a channel's sole writer, and
// only while the reader is not taking a message: a reader copying at that
// moment could see a mixture of the two texts.
void force_send_msg(SHM_CHANNEL* channel, const char* text);

// Takes the waiting message into buffer (at least SHM_MSG_SIZE bytes) and
// frees the channel. The copy never reads past the channel and is always
// NUL-terminated, even when the peer left no NUL. Returns false, leaving
// buffer untouched, when the channel is empty.
bool receive_msg(SHM_CHANNEL* channel, char* buffer);

// Whether a message is waiting (an acquire load of the flag), for a sender
// that only sends into an empty channel.
bool channel_full(const SHM_CHANNEL* channel);

// Sets all 8192 bytes to 0: every channel empty. For the segment's creator,
// before the job starts; not while another side uses the segment.
void clear_segment(SHM_SEGMENT* segment);
