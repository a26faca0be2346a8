/*
 * Matches the whole prefix against a pattern with this process's id, then checks small sizes
 * through marker bytes.
 */
#include "runtime/message_prefix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>

TEST(MessagePrefix, IsTimeOfDayAndProcessId) {
    char buf[64];
    EXPECT_EQ(runtime_message_prefix(buf, sizeof(buf)), buf);
    std::regex format("^([01][0-9]|2[0-3]):[0-5][0-9]:[0-6][0-9] \\(" + std::to_string(getpid()) +
                      "\\):$");
    EXPECT_TRUE(std::regex_match(buf, format)) << buf;
}

TEST(MessagePrefix, IsCutToTheBufferAndTerminated) {
    char buf[16];
    memset(buf, '#', sizeof(buf));
    // Size 6 holds five characters, "HH:MM", and the NUL at index 5; index 6 keeps its marker.
    runtime_message_prefix(buf, 6);
    EXPECT_EQ(strlen(buf), 5u);
    EXPECT_EQ(buf[2], ':');
    EXPECT_EQ(buf[6], '#');

    runtime_message_prefix(buf, 1);
    EXPECT_STREQ(buf, "");

    buf[0] = '#';
    EXPECT_EQ(runtime_message_prefix(buf, 0), buf);
    EXPECT_EQ(buf[0], '#');
}
