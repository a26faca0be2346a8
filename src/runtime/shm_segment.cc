#include "runtime/shm_segment.h"

#include <cstring>

namespace {

// Copies at most SHM_MAX_MSG_LEN characters and terminates. Bounded on the
// source too: a channel's text comes from another process and may lack its NUL.
void copy_text(char* dst, const char* src) {
    size_t n = strnlen(src, SHM_MAX_MSG_LEN);
    memcpy(dst, src, n);
    dst[n] = 0;
}

// The flag is a plain byte in the shared layout; these builtins give it
// atomic access with the ordering the hand-over needs.
bool flag_set(const SHM_CHANNEL* channel) {
    return __atomic_load_n(&channel->full, __ATOMIC_ACQUIRE) != 0;
}

void store_flag(SHM_CHANNEL* channel, char value) {
    __atomic_store_n(&channel->full, value, __ATOMIC_RELEASE);
}

}  // namespace

bool send_msg(SHM_CHANNEL* channel, const char* text) {
    if (!channel || !text) return false;
    // Acquire: the reader's copy of the previous message is complete before
    // this one overwrites it.
    if (flag_set(channel)) return false;
    copy_text(channel->buf, text);
    store_flag(channel, 1);
    return true;
}

void force_send_msg(SHM_CHANNEL* channel, const char* text) {
    if (!channel) return;
    copy_text(channel->buf, text ? text : "");
    store_flag(channel, 1);
}

bool receive_msg(SHM_CHANNEL* channel, char* buffer) {
    if (!channel || !buffer) return false;
    if (!flag_set(channel)) return false;
    copy_text(buffer, channel->buf);
    // Release: the copy is done before the writer may reuse the buffer.
    store_flag(channel, 0);
    return true;
}

bool channel_full(const SHM_CHANNEL* channel) {
    return channel && flag_set(channel);
}

void clear_segment(SHM_SEGMENT* segment) {
    if (segment) memset(segment, 0, sizeof(*segment));
}
