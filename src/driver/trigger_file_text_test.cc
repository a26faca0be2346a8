#include "driver/trigger_file_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TriggerFileTextTest, PiecesGiveValueNoticeAndMessage) {
    const std::string long_line = "5" + std::string(1500, 'x') + "\n";
    const std::string exact = "6" + std::string(1021, 'y') + "\n";  // 1023 with the newline
    struct {
        std::string text;
        int value;
        bool notice;
        std::string message;
    } cases[] = {
        {"", 0, false, ""},
        {"7\n1\ndone\n", 7, true, "done\n"},
        {"-3", -3, false, ""},
        {"  12abc\n0\n", 12, false, ""},
        {"x\n2\na\n\nb", 0, true, "a\n\nb"},
        // Over 1023 characters: the remainder is the next piece.
        {long_line + "1\nmsg\n", 5, false, "1\nmsg\n"},
        {exact + "1\nmsg", 6, true, "msg"},
        // A NUL ends its piece, its newline included; the next line is read
        // as usual.
        {std::string("4") + '\0' + "9\n1\nab" + '\0' + "cd\nef", 4, true, "abef"},
        {std::string(1, '\0') + "8\n", 0, false, ""},
        // Beyond an int: held at its limit, on every platform.
        {"99999999999999999999\n", 2147483647, false, ""},
        {"-99999999999999999999\n", -2147483647 - 1, false, ""},
        {"3\n99999999999999999999\nm", 3, true, "m"},
    };
    for (const auto& c : cases) {
        int value = -9;
        bool notice = false;
        std::string message = "old";
        parse_trigger_file_text(c.text.data(), c.text.size(), value, notice, message);
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(notice, c.notice) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
    }
}

TEST(TriggerFileTextTest, NoticeKeptWithoutASecondPiece) {
    int value = 0;
    bool notice = true;
    std::string message;
    parse_trigger_file_text("3\n", 2, value, notice, message);
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(notice);
}

// The log line closes with a full stop: line ends left at the message's end
// would put it on a line of its own. Those inside stay.
TEST(TriggerFileTextTest, MessageForTheLogLosesItsTrailingLineEnds) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"all done\n", "all done"},
        {"all done", "all done"},
        {"windows guest\r\n", "windows guest"},
        {"two\nlines\n\n\n", "two\nlines"},
        {"\n\r\n", ""},
        {"", ""},
        {"  spaced  \n", "  spaced  "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trigger_message_for_log(c.message), c.shown) << c.message;
    }
}

}  // namespace
