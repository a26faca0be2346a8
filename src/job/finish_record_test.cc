#include "job/finish_record.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/text/error_codes.h"
#include "support/temp_dir_test.h"

namespace {

VBOX_FINISH_RECORD record(int status, bool is_notice = false, const std::string& message = "") {
    VBOX_FINISH_RECORD r;
    r.status = status;
    r.is_notice = is_notice;
    r.message = message;
    return r;
}

void expect_same(const VBOX_FINISH_RECORD& got, const VBOX_FINISH_RECORD& want,
                 const std::string& text) {
    EXPECT_EQ(got.status, want.status) << text;
    EXPECT_EQ(got.is_notice, want.is_notice) << text;
    EXPECT_EQ(got.message, want.message) << text;
}

TEST(FinishRecordText, EveryFinishReadsBackAsItWasWritten) {
    const VBOX_FINISH_RECORD cases[] = {
        record(0),
        record(205),
        record(-2135228412),
        // The guest's message keeps its line ends, a blank line included.
        record(1, true, "all done\n\nsee the log\n"),
        record(1, true, "no line end"),
        record(0, true, ""),
    };
    for (const VBOX_FINISH_RECORD& c : cases) {
        std::string text = finish_record_text(c);
        VBOX_FINISH_RECORD back = record(77, true, "stale");
        ASSERT_TRUE(parse_finish_record(text, back)) << text;
        expect_same(back, c, text);
    }
}

TEST(FinishRecordText, AMessageWithoutNoticeIsNotKept) {
    EXPECT_EQ(finish_record_text(record(3, false, "quietly")), "3\n\n");
}

TEST(FinishRecordText, NoWholeStatusLineIsNoRecord) {
    const char* bad[] = {"", "\n", "done\n", "12x\n", "99999999999\n", "0.5\n"};
    for (const char* text : bad) {
        VBOX_FINISH_RECORD r = record(9, true, "kept");
        EXPECT_FALSE(parse_finish_record(text, r)) << text;
        expect_same(r, record(9, true, "kept"), text);
    }
}

TEST_F(SlotDirTest, FinishRecordFileRoundTrip) {
    VBOX_FINISH_RECORD r;
    EXPECT_EQ(read_finish_record(r), ERR_NOT_FOUND);
    ASSERT_EQ(write_finish_record(record(1, true, "all done\n")), 0);
    EXPECT_EQ(read_file(VBOX_FINISH_RECORD_FILENAME), "1\nnotice\nall done\n");
    ASSERT_EQ(read_finish_record(r), 0);
    expect_same(r, record(1, true, "all done\n"), "file");

    write_file(VBOX_FINISH_RECORD_FILENAME, "");
    r = record(4);
    EXPECT_EQ(read_finish_record(r), ERR_BAD_FORMAT);
    EXPECT_EQ(r.status, 4);
}

}  // namespace
