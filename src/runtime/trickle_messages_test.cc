/*
 * Plays job, timer and client in one process to check how trickles and upload requests travel as
 * files plus short notices. Outgoing, a job call leaves a file in the current directory and sets a
 * flag, and trickle_notice_step turns the pending flags into one channel message that the test
 * then takes. Incoming, the test writes the client's file first and then passes the announcement
 * to handle_trickle_down_message, after which the job's calls can see it. The flags and the status
 * list belong to the process, so the fixture resets them around each test. One test runs the job
 * and timer sides on separate threads.
 */
#include "runtime/trickle_messages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lib/fs/file_info.h"
#include "runtime/runtime_state.h"
#include "runtime/shm_segment.h"
#include "runtime/timer_steps.h"
#include "runtime/upload_status_file.h"
#include "support/log_capture.h"
#include "support/temp_dir_test.h"

namespace {

// What take returns for an empty channel; it differs from the text of any notice, so it can be
// compared like one.
const char NOTHING[] = "(no message)";

// The slot directory is the current directory, and the runtime is attached
// to a segment the test owns, playing the client on its channels.
class RuntimeTrickleTest : public SlotDirTest {
  protected:
    // Resetting before the test keeps a flag left set earlier in the process from showing up as an
    // unexpected notice.
    void SetUp() override {
        SlotDirTest::SetUp();
        reset_trickle_messages();
        set_runtime_segment(&segment);
    }
    // The runtime has to let go of the segment first, because it is a member of the fixture and is
    // destroyed with it.
    void TearDown() override {
        set_runtime_segment(nullptr);
        reset_trickle_messages();
        SlotDirTest::TearDown();
    }

    // What the client finds on a channel (taking it).
    std::string take(int channel) {
        // Left uninitialised on purpose: it is read only after receive_msg has filled it.
        char buf[SHM_MSG_SIZE];
        if (!receive_msg(&segment.channels[channel], buf)) return NOTHING;
        return buf;
    }

    // The notice the next timer second sends.
    std::string next_notice() {
        // Taking the message at once leaves the channel empty, so the next call can send again.
        trickle_notice_step(&segment);
        return take(SHM_TRICKLE_UP);
    }

    // The client's verdict files, then its announcement on channel 7.
    void announce_statuses(const std::vector<std::pair<std::string, std::string>>& files) {
        // The files must be in place first, since the announcement scans the directory immediately
        // and does not come back for later ones.
        for (const auto& f : files) write_file(UPLOAD_STATUS_PREFIX + f.first, f.second);
        handle_trickle_down_message("<upload_file_status/>");
    }

    // Value-initialised, so that each test starts with empty channels.
    SHM_SEGMENT segment{};
};

// The text is written by its length with nothing added, so a missing final newline stays missing
// and extra ones are kept. An empty text leaves just the variety line.
TEST_F(RuntimeTrickleTest, TrickleUpFileHoldsTheVarietyLineAndTheTextUnchanged) {
    struct {
        const char* variety;
        const char* text;
        std::string file;
    } cases[] = {
        {"cpu_time", "<cpu_time>12.5</cpu_time>",
         "<variety>cpu_time</variety>\n<cpu_time>12.5</cpu_time>"},
        {"empty", "", "<variety>empty</variety>\n"},
        {"lines", "a\nb\n\n", "<variety>lines</variety>\na\nb\n\n"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(velto_send_trickle_up(c.variety, c.text), 0) << c.variety;
        EXPECT_EQ(read_file(TRICKLE_UP_FILE), c.file) << c.variety;
        EXPECT_EQ(next_notice(), "<have_new_trickle_up/>\n") << c.variety;
        // The first step cleared the flag when it took it, so the second returns before it sends.
        EXPECT_EQ(next_notice(), NOTHING) << "one notice per trickle: " << c.variety;
    }
}

TEST_F(RuntimeTrickleTest, TrickleUpThatCannotBeWrittenQueuesNoNotice) {
    // A file cannot be renamed over a directory. The temporary file is therefore written whole and
    // the failure comes at the last step, as -109 rather than a write error.
    ASSERT_EQ(mkdir(TRICKLE_UP_FILE, 0755), 0);
    EXPECT_EQ(velto_send_trickle_up("cpu_time", "x"), -109);
    EXPECT_EQ(velto_send_trickle_up(nullptr, "x"), -116);
    EXPECT_EQ(next_notice(), NOTHING);
    // Nothing half-made is left beside it, and nothing went into it.
    EXPECT_FALSE(file_exists(".trickle_up.xml.tmp"));
    // rmdir refuses a directory with something in it, so its success shows that the temporary file
    // was not moved inside.
    EXPECT_EQ(rmdir(TRICKLE_UP_FILE), 0);
}

// The flags say that something is pending, not how much: the second trickle replaces the first
// file, and the two upload requests leave two files behind one flag. With both flags set, the
// trickle line comes first.
TEST_F(RuntimeTrickleTest, OneNoticeCarriesWhatIsPending) {
    struct {
        bool trickle;
        bool upload;
        std::string notice;
    } cases[] = {
        {true, true, "<have_new_trickle_up/>\n<have_new_upload_file/>\n"},
        {true, false, "<have_new_trickle_up/>\n"},
        {false, true, "<have_new_upload_file/>\n"},
        {false, false, NOTHING},
    };
    for (const auto& c : cases) {
        // Two of each between two timer seconds still make a single notice.
        for (int i = 0; i < 2; i++) {
            if (c.trickle) {
                ASSERT_EQ(velto_send_trickle_up("v", "t"), 0);
            }
            if (c.upload) {
                ASSERT_EQ(velto_upload_file("out" + std::to_string(i)), 0);
            }
        }
        EXPECT_EQ(next_notice(), c.notice) << c.trickle << c.upload;
        EXPECT_EQ(next_notice(), NOTHING) << c.trickle << c.upload;
    }
}

// A run that ended before its notice went out leaves the trickle behind; the
// next run announces it, and only a file that is one.
TEST_F(RuntimeTrickleTest, TrickleLeftByAnEarlierRunIsAnnouncedAgain) {
    EXPECT_FALSE(announce_waiting_trickle_up());
    EXPECT_EQ(next_notice(), NOTHING);
    // The check does not follow links, so a symlink under the trickle's name does not count as a
    // trickle.
    ASSERT_EQ(symlink("elsewhere.xml", TRICKLE_UP_FILE), 0);
    EXPECT_FALSE(announce_waiting_trickle_up());
    EXPECT_EQ(next_notice(), NOTHING);
    // The link has to go before the real file is written, or the write could follow it to another
    // name.
    ASSERT_EQ(unlink(TRICKLE_UP_FILE), 0);
    write_file(TRICKLE_UP_FILE, "<variety>v</variety>\nt");
    EXPECT_TRUE(announce_waiting_trickle_up());
    EXPECT_EQ(next_notice(), "<have_new_trickle_up/>\n");
}

// Each step takes the flag, fails to send into the full channel and puts the flag back. Two failed
// steps therefore lose nothing, and the later upload request joins the waiting trickle in one
// notice.
TEST_F(RuntimeTrickleTest, NoticeWaitsWhileTheChannelIsFull) {
    ASSERT_TRUE(send_msg(&segment.channels[SHM_TRICKLE_UP], "not yet taken"));
    ASSERT_EQ(velto_send_trickle_up("v", "t"), 0);
    trickle_notice_step(&segment);
    trickle_notice_step(&segment);
    EXPECT_EQ(take(SHM_TRICKLE_UP), "not yet taken");

    ASSERT_EQ(velto_upload_file("result.zip"), 0);
    EXPECT_EQ(next_notice(), "<have_new_trickle_up/>\n<have_new_upload_file/>\n");
    EXPECT_EQ(next_notice(), NOTHING);
}

TEST_F(RuntimeTrickleTest, UploadRequestWritesAnEmptyRequestFileAndWatchesChannel7) {
    EXPECT_FALSE(trickle_down_watching());
    ASSERT_EQ(velto_upload_file("result.zip"), 0);
    EXPECT_EQ(access("velto_ufr_result.zip", F_OK), 0);
    EXPECT_EQ(read_file("velto_ufr_result.zip"), "");
    EXPECT_TRUE(trickle_down_watching());
    EXPECT_EQ(next_notice(), "<have_new_upload_file/>\n");
}

// The notice flag and the watching flag are set after the request file has been created, so either
// failure leaves both as they were.
TEST_F(RuntimeTrickleTest, RefusedUploadRequestChangesNothing) {
    EXPECT_EQ(velto_upload_file(static_cast<const char*>(nullptr)), -116);
    // A directory under the request file's name makes opening it for writing fail.
    ASSERT_EQ(mkdir("velto_ufr_taken", 0755), 0);
    EXPECT_EQ(velto_upload_file("taken"), -108);
    EXPECT_FALSE(trickle_down_watching());
    EXPECT_EQ(next_notice(), NOTHING);
}

// The verdict file is on disk from the start, but upload_file_status looks only in the list in
// memory. The list is filled when the upload announcement arrives, and a trickle-down announcement
// does not touch it.
TEST_F(RuntimeTrickleTest, NoStatusBeforeTheClientAnnouncesOne) {
    ASSERT_EQ(velto_upload_file("out"), 0);
    write_file("velto_ufs_out", "<status>0</status>\n");
    EXPECT_EQ(upload_file_status("out"), -161);
    handle_trickle_down_message("<have_trickle_down/>");
    EXPECT_EQ(upload_file_status("out"), -161) << "only <upload_file_status/> reads them";
    handle_trickle_down_message("<upload_file_status/>");
    EXPECT_EQ(upload_file_status("out"), 0);
}

TEST_F(RuntimeTrickleTest, StatusFilesAreReadAndBadOnesReported) {
    // A link without a target appears in the directory listing but cannot be opened, which gives
    // the one "can't open" message.
    ASSERT_EQ(symlink("missing_target", "velto_ufs_gone"), 0);
    std::vector<std::string> messages = log_texts([&] {
        // The status has to be on the first line. Lines after it are ignored, as failed.gz shows,
        // while second_line is refused because another tag comes first.
        announce_statuses({
            {"uploaded", "<status>0</status>\n"},
            {"failed.gz", "<status>-127</status>\n<more/>\n"},
            {"second_line", "<file_upload>\n<status>0</status>\n"},
            {"empty", ""},
            {"garbled", "<status>zero</status>\n"},
        });
    });
    // The order of directory entries is not defined, so the messages are sorted before the
    // comparison.
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "handle_file_upload_status: can't open velto_ufs_gone",
                            "handle_upload_file_status: can't parse velto_ufs_empty",
                            "handle_upload_file_status: can't parse velto_ufs_garbled",
                            "handle_upload_file_status: can't parse velto_ufs_second_line",
                        }));
    // The last column of cases also covers exact matching: neither "failed" nor "uploaded " with a
    // trailing space finds the entry it resembles.
    struct {
        const char* name;
        int status;
    } expected[] = {{"uploaded", 0}, {"failed.gz", -127}, {"failed", -161}, {"second_line", -161},
                    {"empty", -161}, {"garbled", -161},   {"gone", -161},   {"uploaded ", -161}};
    for (const auto& e : expected) EXPECT_EQ(upload_file_status(e.name), e.status) << e.name;
}

// The second announcement reads the overwritten file and appends a second entry for the same name.
// The lookup goes from the front and stops at the first match, so it still answers -127.
TEST_F(RuntimeTrickleTest, RepeatedReportsAreKeptAndTheFirstWins) {
    announce_statuses({{"out", "<status>-127</status>\n"}});
    announce_statuses({{"out", "<status>0</status>\n"}});
    EXPECT_EQ(upload_file_status("out"), -127);
    EXPECT_EQ(upload_file_status(std::string("out")), -127);
}

// The flag for waiting files starts out true, so the first call lists the directory without an
// announcement. A call that finds a file sets the flag again; one that finds none leaves it clear,
// and later calls return false without looking.
TEST_F(RuntimeTrickleTest, TrickleDownIsListedUntilNoneIsLeftThenOnlyAfterAnAnnouncement) {
    char name[64];
    write_file("trickle_down_1", "<msg/>");
    ASSERT_TRUE(receive_trickle_down(name, sizeof(name)));
    EXPECT_STREQ(name, "trickle_down_1");
    EXPECT_TRUE(trickle_down_watching());
    ASSERT_TRUE(receive_trickle_down(name, sizeof(name))) << "the job has not removed it yet";

    ASSERT_EQ(unlink("trickle_down_1"), 0);
    // Hidden names are left out of the listing, so this file does not count even though its name
    // contains trickle_down.
    write_file(".trickle_down_hidden", "");
    EXPECT_FALSE(receive_trickle_down(name, sizeof(name)));
    write_file("new_trickle_down", "<msg/>");
    EXPECT_FALSE(receive_trickle_down(name, sizeof(name))) << "not listed before an announcement";

    handle_trickle_down_message("<have_trickle_down/>");
    ASSERT_TRUE(receive_trickle_down(name, sizeof(name)));
    EXPECT_STREQ(name, "new_trickle_down");
}

// With a size of 5, strncpy copies "trick" and has no room for a terminator. The '#' filling shows
// that the three bytes beyond the given size are untouched, and the string is built by length
// because nothing ends it.
TEST_F(RuntimeTrickleTest, TrickleDownNameIsCutToTheBufferWithoutTerminator) {
    write_file("trickle_down_long_name", "");
    char name[8];
    memset(name, '#', sizeof(name));
    ASSERT_TRUE(receive_trickle_down(name, 5));
    EXPECT_EQ(std::string(name, sizeof(name)), "trick###");
}

// Text before the tag and a missing closing tag are accepted. No digits, a number too large for an
// int, no tag or a null line give -112, and status then keeps its 99.
TEST(RuntimeTrickleStatusLineTest, StatusIsTheIntegerAfterTheTag) {
    struct {
        const char* line;
        int result;
        int status;
    } cases[] = {
        {"<status>0</status>\n", 0, 0},
        {"<status>-161</status>", 0, -161},
        {"  <file><status> 42</status></file>", 0, 42},
        {"<status>7", 0, 7},
        {"<status></status>\n", -112, 99},
        {"<status>x1</status>", -112, 99},
        {"<status>99999999999</status>", -112, 99},
        {"status 0", -112, 99},
        {"", -112, 99},
        {nullptr, -112, 99},
    };
    for (const auto& c : cases) {
        int status = 99;
        EXPECT_EQ(parse_upload_status_line(c.line, status), c.result) << c.line;
        EXPECT_EQ(status, c.status) << c.line;
    }
}

// The job thread asks for uploads and waits for their statuses while a
// timer-like thread sends the notices and handles the client's
// announcements; the test's own thread plays the client's file writing.
TEST_F(RuntimeTrickleTest, JobAndTimerThreadsShareTheStatusList) {
    std::atomic<bool> stop{false};
    std::atomic<int> notices{0};
    std::thread timer([&] {
        while (!stop) {
            trickle_notice_step(&segment);
            if (take(SHM_TRICKLE_UP) != NOTHING) notices++;
            // Once the first request has set the watching flag, each pass reads all verdict files
            // again and appends them again. The answers stay the same because the first entry for
            // a name wins.
            if (trickle_down_watching()) handle_trickle_down_message("<upload_file_status/>");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const int uploads = 20;
    // Bounds the waiting, so that a lost status ends in a failed expectation and not in an endless
    // loop.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < uploads; i++) {
        std::string name = "out" + std::to_string(i);
        ASSERT_EQ(velto_upload_file(name), 0);
        // Written under a hidden name and renamed, so a scan never sees half a file.
        write_file(".tmp", "<status>" + std::to_string(-i) + "</status>\n");
        ASSERT_EQ(rename(".tmp", (UPLOAD_STATUS_PREFIX + name).c_str()), 0);
        // -161 means that no status has been reported yet. The statuses used here run from 0 to
        // -19, so none can be mistaken for it.
        while (upload_file_status(name) == -161 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        EXPECT_EQ(upload_file_status(name), -i);
    }
    stop = true;
    timer.join();
    for (int i = 0; i < uploads; i++) EXPECT_EQ(upload_file_status("out" + std::to_string(i)), -i);
    // Requests made between two passes share a notice, so the exact count depends on timing and
    // just a lower bound is checked.
    EXPECT_GE(notices.load(), 1);
}

}  // namespace
