/*
 * Tests the one-message channels from both ends, in a single thread except for the last test,
 * which runs a writer against a reader. The fixture zeroes the segment before each test, so every
 * channel starts empty and a set flag is the test's own doing. Some tests also fill or inspect the
 * raw bytes, because the layout itself is part of the agreement with the other program.
 */
#include "runtime/shm_segment.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

class ShmChannelTest : public ::testing::Test {
  protected:
    void SetUp() override { clear_segment(segment.get()); }

    SHM_CHANNEL* channel(int index) { return &segment->channels[index]; }

    // On the heap, so that a read past the last channel is caught by ASan.
    std::unique_ptr<SHM_SEGMENT> segment = std::make_unique<SHM_SEGMENT>();
    char buf[SHM_MSG_SIZE];
};

TEST_F(ShmChannelTest, FullChannelRefusesAndKeepsItsMessage) {
    SHM_CHANNEL* ch = channel(SHM_STATUS);
    ASSERT_TRUE(send_msg(ch, "<fraction_done>0.5</fraction_done>\n"));
    EXPECT_FALSE(send_msg(ch, "<fraction_done>0.6</fraction_done>\n"));

    ASSERT_TRUE(receive_msg(ch, buf));
    EXPECT_STREQ(buf, "<fraction_done>0.5</fraction_done>\n");
    EXPECT_TRUE(send_msg(ch, "<fraction_done>0.7</fraction_done>\n"));
    ASSERT_TRUE(receive_msg(ch, buf));
    EXPECT_STREQ(buf, "<fraction_done>0.7</fraction_done>\n");
}

TEST_F(ShmChannelTest, EmptyReceiveLeavesTheBufferAlone) {
    // The marker fills the whole buffer so that a write anywhere in it, even a lone NUL, would
    // show.
    memset(buf, '#', sizeof(buf));
    EXPECT_FALSE(receive_msg(channel(SHM_CONTROL), buf));
    for (char c : buf) ASSERT_EQ(c, '#');

    ASSERT_TRUE(send_msg(channel(SHM_CONTROL), "<quit/>"));
    ASSERT_TRUE(receive_msg(channel(SHM_CONTROL), buf));
    memset(buf, '#', sizeof(buf));
    EXPECT_FALSE(receive_msg(channel(SHM_CONTROL), buf)) << "a message is taken only once";
    EXPECT_EQ(buf[0], '#');
}

TEST_F(ShmChannelTest, LongTextsAreCutAtTheChannelsLength) {
    // The longest text that arrives whole has 1022 characters: 1024 bytes less the flag and the
    // NUL. One character more is already cut. An empty text is still a message: it sets the flag
    // and is received as an empty string.
    struct {
        size_t sent;
        size_t arrived;
    } cases[] = {{0, 0}, {1022, 1022}, {1023, 1022}, {5000, 1022}};
    for (const auto& c : cases) {
        std::string text;
        // Running through the alphabet gives neighbouring characters different values, so a
        // shifted copy is noticed as well as a wrong length.
        for (size_t i = 0; i < c.sent; i++) text += static_cast<char>('a' + i % 26);
        ASSERT_TRUE(send_msg(channel(SHM_TRICKLE_UP), text.c_str())) << c.sent;
        ASSERT_TRUE(receive_msg(channel(SHM_TRICKLE_UP), buf)) << c.sent;
        EXPECT_EQ(std::string(buf), text.substr(0, c.arrived)) << c.sent;
    }
}

TEST_F(ShmChannelTest, ForceSendReplacesAWaitingMessage) {
    SHM_CHANNEL* ch = channel(SHM_CONTROL);
    ASSERT_TRUE(send_msg(ch, "<suspend/>"));
    force_send_msg(ch, "<abort/>");
    ASSERT_TRUE(receive_msg(ch, buf));
    EXPECT_STREQ(buf, "<abort/>");
    EXPECT_FALSE(channel_full(ch));

    force_send_msg(ch, "<resume/>");  // into an empty channel too
    EXPECT_TRUE(channel_full(ch));
    ASSERT_TRUE(receive_msg(ch, buf));
    EXPECT_STREQ(buf, "<resume/>");
}

TEST_F(ShmChannelTest, NullTextIsNotSent) {
    EXPECT_FALSE(send_msg(channel(SHM_STATUS), nullptr));
    EXPECT_FALSE(channel_full(channel(SHM_STATUS)));
}

TEST_F(ShmChannelTest, ChannelsAreIndependent) {
    ASSERT_TRUE(send_msg(channel(SHM_HEARTBEAT), "<heartbeat/>"));
    for (int i = 0; i < SHM_NUM_CHANNELS; i++) {
        EXPECT_EQ(channel_full(channel(i)), i == SHM_HEARTBEAT) << i;
    }
    // Channel 4 starts at 4 * 1024 = 4096, so its flag is byte 4096 and its text begins at byte
    // 4097.
    const char* bytes = reinterpret_cast<const char*>(segment.get());
    EXPECT_EQ(bytes[4096], 1);
    EXPECT_STREQ(bytes + 4097, "<heartbeat/>");
}

// The peer is another program: a text without its NUL must not make the
// reader run past the channel (the last one ends the segment).
TEST_F(ShmChannelTest, TextWithoutNulStaysInsideTheChannel) {
    SHM_CHANNEL* last = channel(SHM_TRICKLE_DOWN);
    // This also sets the flag byte to 'x'. Any nonzero flag counts as full, so the receive goes
    // ahead and must stop by itself after 1022 characters.
    memset(last, 'x', sizeof(*last));
    ASSERT_TRUE(receive_msg(last, buf));
    EXPECT_EQ(std::string(buf), std::string(SHM_MAX_MSG_LEN, 'x'));
    EXPECT_FALSE(channel_full(last));
}

TEST_F(ShmChannelTest, ClearSegmentEmptiesEveryByte) {
    // Sets every flag and leaves no NUL anywhere, so each zero found below was written by
    // clear_segment.
    memset(segment.get(), 0xff, sizeof(SHM_SEGMENT));
    clear_segment(segment.get());
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(segment.get());
    for (size_t i = 0; i < sizeof(SHM_SEGMENT); i++) ASSERT_EQ(bytes[i], 0) << i;
    for (int i = 0; i < SHM_NUM_CHANNELS; i++) EXPECT_FALSE(receive_msg(channel(i), buf)) << i;
}

// One writer thread, one reader thread, one channel: every message arrives
// once, whole and in order. Run under ThreadSanitizer this also shows that the
// flag orders the text between the threads.
TEST_F(ShmChannelTest, TwoThreadsPassMessagesInOrder) {
    // A constant expression, so the writer lambda can use it without capturing it.
    constexpr int count = 2000;
    SHM_CHANNEL* ch = channel(SHM_STATUS);
    std::thread writer([ch] {
        for (int i = 0; i < count; i++) {
            std::string text = "<message>" + std::to_string(i) + "</message>\n";
            while (!send_msg(ch, text.c_str())) sched_yield();
        }
    });
    int received = 0;
    // Mismatches are counted, not asserted in the loop: a fatal assertion would return while the
    // writer is still joinable, and destroying a joinable std::thread terminates the process.
    int mismatches = 0;
    char text[SHM_MSG_SIZE];
    while (received < count) {
        if (!receive_msg(ch, text)) {
            sched_yield();
            continue;
        }
        // The reader's own count is the number expected next, so a lost, repeated or reordered
        // message makes the texts differ.
        if (std::string(text) != "<message>" + std::to_string(received) + "</message>\n") {
            mismatches++;
        }
        received++;
    }
    writer.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_FALSE(channel_full(ch));
}

}  // namespace
