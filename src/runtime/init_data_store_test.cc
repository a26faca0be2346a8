/*
 * Runs load_init_data on a missing, unreadable, damaged, rootless or whole file and checks the
 * return code, the messages and the record. That record is one static object that outlives each
 * test, so several tests first fill it with old values to show that a load clears them. The file
 * is opened by its bare name, so the tests need the directory that write_file fills to be the
 * current one.
 */
#include "runtime/init_data_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "lib/text/error_codes.h"
#include "support/temp_dir_test.h"

namespace {

// Gives an empty string when the fixture can't be opened; a test that loads it then fails at the
// parse, for want of a root.
std::string fixture_text() {
    std::string s;
    FILE* f = fopen(TESSARON_FIXTURES "/init_data.xml", "r");
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

// One runtime message: "HH:MM:SS (pid): text".
bool is_runtime_message(const std::string& err, const std::string& text) {
    // The parentheses are escaped to be matched as characters, and the process id must be this
    // process's own. The whole string has to match, so a second message fails.
    std::string pattern =
        "^[0-9]{2}:[0-9]{2}:[0-9]{2} \\(" + std::to_string(getpid()) + "\\): " + text + "\n$";
    return std::regex_match(err, std::regex(pattern));
}

// The runtime's record as an earlier load may have left it.
void dirty_runtime_record() {
    APP_INIT_DATA& aid = runtime_init_data();
    // The record owns its text, so the old one is released before the pointer is overwritten. The
    // period of 60 differs from both 300 and 0, the values a load can leave without the element.
    aid.release_project_preferences();
    aid.project_preferences = strdup("old");
    aid.slot = 9;
    aid.shm_key = 5;
    aid.checkpoint_period = 60;
}

}  // namespace

class InitDataStore : public SlotDirTest {};

// The old values have to go even though there is no file to replace them.
TEST_F(InitDataStore, MissingFileLeavesTheRecordClearedForStandalone) {
    dirty_runtime_record();
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_init_data(), ERR_FOPEN);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(is_runtime_message(err, "Can't open init data file - running in standalone mode"))
        << err;

    const APP_INIT_DATA& aid = runtime_init_data();
    EXPECT_EQ(aid.project_preferences, nullptr);
    EXPECT_EQ(aid.slot, 0);
    EXPECT_EQ(aid.shm_key, 0);
    EXPECT_DOUBLE_EQ(aid.checkpoint_period, 300);
}

TEST_F(InitDataStore, UnreadableFileCannotBeOpened) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    write_file("init_data.xml", fixture_text());
    // With mode 0 the file exists but can't be opened, the other way to get ERR_FOPEN. Root is not
    // held back by the mode, hence the skip.
    ASSERT_EQ(chmod(path("init_data.xml").c_str(), 0), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_init_data(), ERR_FOPEN);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(is_runtime_message(err, "Can't open init data file - running in standalone mode"))
        << err;
}

TEST_F(InitDataStore, DamagedFileIsReportedWithTheParseError) {
    dirty_runtime_record();
    write_file("init_data.xml", "<app_init_data>\n<slot>4</slot>\n<wu_name>w</wu_name>\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_init_data(), ERR_XML_PARSE);
    std::string err = testing::internal::GetCapturedStderr();
    // The parser's own message comes first.
    std::string last = err.substr(err.find('\n') + 1);
    // Two messages are expected: err is searched for the parser's, and what follows the first
    // newline must be the runtime's alone.
    EXPECT_NE(err.find("parse_init_data_file: no end tag\n"), std::string::npos) << err;
    EXPECT_TRUE(is_runtime_message(last, "Can't parse init data file - running in standalone mode"))
        << err;
    EXPECT_EQ(runtime_init_data().slot, 4);
    EXPECT_STREQ(runtime_init_data().wu_name, "w");
    EXPECT_EQ(runtime_init_data().project_preferences, nullptr);
}

// Without a root the parser returns before it clears the record, so the 300 set by load_init_data
// is still there.
TEST_F(InitDataStore, FileWithoutRootKeepsTheStandalonePeriod) {
    dirty_runtime_record();
    write_file("init_data.xml", "<slot>4</slot>\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_init_data(), ERR_XML_PARSE);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Can't parse init data file - running in standalone mode\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(runtime_init_data().slot, 0);
    EXPECT_DOUBLE_EQ(runtime_init_data().checkpoint_period, 300);
}

TEST_F(InitDataStore, LoadedRecordIsCopiedWithItsOwnText) {
    dirty_runtime_record();
    write_file("init_data.xml", fixture_text());
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_init_data(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    APP_INIT_DATA aid;
    // The target already has a text, so the copy has to replace it as well as bring its own.
    aid.project_preferences = strdup("replaced");
    EXPECT_EQ(get_init_data(aid), 0);
    const APP_INIT_DATA& runtime = runtime_init_data();
    EXPECT_EQ(aid.slot, 3);
    EXPECT_EQ(aid.shm_key, 1375870310);
    EXPECT_DOUBLE_EQ(aid.checkpoint_period, 600);
    EXPECT_STREQ(aid.user_name, "Ana <ana> O'Neil");
    EXPECT_STREQ(aid.host_info.coprocs.nvidia.name, "NVIDIA GeForce GTX 1660 SUPER");
    ASSERT_NE(aid.project_preferences, nullptr);
    // The pointers must differ while the texts agree: with a shared one, releasing either record's
    // text would leave the other dangling.
    EXPECT_NE(aid.project_preferences, runtime.project_preferences);
    EXPECT_STREQ(aid.project_preferences, runtime.project_preferences);
}

// Here the root is found, so the parser's clearing wipes the 300 and nothing in the file sets it
// again.
TEST_F(InitDataStore, ParsedFileWithoutPeriodLeavesItForTheRuntime) {
    write_file("init_data.xml", "<app_init_data>\n<slot>1</slot>\n</app_init_data>\n");
    EXPECT_EQ(load_init_data(), 0);
    EXPECT_EQ(runtime_init_data().slot, 1);
    EXPECT_DOUBLE_EQ(runtime_init_data().checkpoint_period, 0);
}
