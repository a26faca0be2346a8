#include "lib/log/log_msg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

TEST(LogMsg, PrefixesDateTimeAndPidAndCountsOnlyTheCallersText) {
    testing::internal::CaptureStderr();
    int n = log_msg("Feature: Checkpoint interval offset (%d seconds)", 42);
    std::string out = testing::internal::GetCapturedStderr();

    EXPECT_EQ(n, (int)strlen("Feature: Checkpoint interval offset (42 seconds)"));
    std::regex line("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} \\(" + std::to_string(getpid()) +
                    "\\): Feature: Checkpoint interval offset \\(42 seconds\\)\n");
    EXPECT_TRUE(std::regex_match(out, line)) << out;
}

TEST(LogMsg, NullFormatWritesNothing) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(log_msg(nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(LogMsg, LongTextIsNeitherCutNorPrefixedAgainAfterNewlines) {
    std::string body(5000, 'x');
    body += "\nsecond line";
    testing::internal::CaptureStderr();
    log_msg("%s", body.c_str());
    std::string out = testing::internal::GetCapturedStderr();
    size_t start = out.find(": ") + 2;
    EXPECT_EQ(out.substr(start), body + "\n");
}
