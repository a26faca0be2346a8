/*
 * Checks the floppy channel byte by byte: the tests open a FloppyIO on an image in a temporary
 * directory, act through it, and compare the file or the recorded error with values written out by
 * hand. They cover the layout seen from each side, what the opening flags do to existing and
 * missing files, the image's permissions, and how errors are recorded, chained, thrown and
 * cleared. A test that needs the other end opens a second channel with F_NOCREATE and
 * F_KEEP_CONTENTS together, since leaving out either would clear what the first one wrote.
 */
#include "floppy/floppy_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/temp_dir_test.h"

using namespace FloppyIONS;

namespace {

// Written out here and not taken from the channel, so a changed layout fails the tests. Two areas
// of 14335 bytes end at 28670, which leaves the last two bytes for the flags.
constexpr int kImageSize = 28672;
constexpr int kAreaSize = 14335;
constexpr int kHostFlag = 28670;
constexpr int kGuestFlag = 28671;

const std::string kZeroImage(kImageSize, '\0');

// An image whose every byte is set, so any clearing shows.
std::string pattern_image() {
    std::string image(kImageSize, '\0');
    for (int i = 0; i < kImageSize; ++i) image[i] = static_cast<char>('a' + i % 26);
    return image;
}

// The mask drops the file-type bits, and -1 for a failed stat equals no real mode.
int file_mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

class FloppyIOTest : public TempDirTest {
  protected:
    std::string image() const { return path("floppy.img"); }
    // Reads the file apart from the channel's stream. It sees a send while the channel is still
    // open because put() flushes every write.
    std::string image_bytes() const { return read_file("floppy.img"); }
};

// The truncating open leaves an empty file; the constructor's reset() then writes the zeros.
// Comparing whole strings checks the 28672-byte length as well.
TEST_F(FloppyIOTest, NewImageIsAllZeroBytes) {
    FloppyIO channel(image().c_str());
    EXPECT_TRUE(channel.ready());
    EXPECT_EQ(channel.error_code, 0);
    EXPECT_EQ(channel.error_message, "");
    EXPECT_EQ(image_bytes(), kZeroImage);
}

// One end's output must be the other end's input, so the guest rows carry the host row's offsets
// and flags exchanged. F_WAIT_SYNC changes none of the offsets.
TEST_F(FloppyIOTest, SidesSwapAreasAndFlags) {
    struct Case {
        int flags;
        int output_offset, input_offset, output_flag, input_flag;
        bool wait_sync;
    };
    const Case cases[] = {
        {0, 0, kAreaSize, kHostFlag, kGuestFlag, false},
        {F_GUEST_SIDE, kAreaSize, 0, kGuestFlag, kHostFlag, false},
        {F_GUEST_SIDE | F_WAIT_SYNC, kAreaSize, 0, kGuestFlag, kHostFlag, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        FloppyIO channel(image().c_str(), c.flags);
        EXPECT_EQ(channel.image_size, kImageSize);
        EXPECT_EQ(channel.output_size, kAreaSize);
        EXPECT_EQ(channel.input_size, kAreaSize);
        EXPECT_EQ(channel.output_offset, c.output_offset);
        EXPECT_EQ(channel.input_offset, c.input_offset);
        EXPECT_EQ(channel.output_flag_offset, c.output_flag);
        EXPECT_EQ(channel.input_flag_offset, c.input_flag);
        EXPECT_EQ(channel.wait_sync, c.wait_sync);
        EXPECT_EQ(channel.sync_timeout, 5);
    }
}

TEST_F(FloppyIOTest, SendFillsOnlyItsOwnAreaAndFlag) {
    FloppyIO host(image().c_str());
    FloppyIO guest(image().c_str(), F_NOCREATE | F_KEEP_CONTENTS | F_GUEST_SIDE);
    ASSERT_EQ(guest.send("from the guest"), 14);
    // A longer text first shows that a send zero-fills the rest of its area.
    ASSERT_EQ(host.send("a longer text sent first"), 24);
    // Without F_WAIT_SYNC a send does not look at its flag, so this text replaces one that nobody
    // has taken.
    ASSERT_EQ(host.send("KEY=abc"), 7);

    std::string expected = kZeroImage;
    expected.replace(0, 7, "KEY=abc");
    expected.replace(kAreaSize, 14, "from the guest");
    // Both flags are still 1 because neither side has received, and the guest's text has survived
    // two sends by the host.
    expected[kHostFlag] = 1;
    expected[kGuestFlag] = 1;
    EXPECT_EQ(image_bytes(), expected);
}

TEST_F(FloppyIOTest, LongTextIsCutToLeaveAZeroByte) {
    std::string text(20000, 'k');
    // Changing letters, unlike one repeated letter, would reveal text that landed at a shifted
    // offset.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + i % 23);
    FloppyIO host(image().c_str());
    // The result counts the bytes placed, not the bytes given: 14335 less one for the zero is
    // 14334, and the other 5666 are dropped.
    EXPECT_EQ(host.send(text), 14334);

    std::string expected = kZeroImage;
    expected.replace(0, 14334, text, 0, 14334);
    expected[kHostFlag] = 1;
    const std::string bytes = image_bytes();
    EXPECT_EQ(bytes[14334], '\0');
    EXPECT_EQ(bytes, expected);

    FloppyIO guest(image().c_str(), F_NOCREATE | F_KEEP_CONTENTS | F_GUEST_SIDE);
    std::string received;
    EXPECT_EQ(guest.receive(received), 14334);
    EXPECT_EQ(received, text.substr(0, 14334));
    EXPECT_EQ(image_bytes()[kHostFlag], '\0');
}

// F_NOCREATE alone avoids the truncation, but reset() still clears the image afterwards; the
// contents survive only with both flags.
TEST_F(FloppyIOTest, OpenFlagsOnAnExistingImage) {
    struct Case {
        int flags;
        bool keeps;
    };
    // Without F_NOCREATE the open truncates, so F_KEEP_CONTENTS has nothing
    // left to keep and the image is cleared to its full size.
    const Case cases[] = {
        {0, false},
        {F_KEEP_CONTENTS, false},
        {F_NOCREATE, false},
        {F_NOCREATE | F_KEEP_CONTENTS, true},
        {F_NOCREATE | F_KEEP_CONTENTS | F_GUEST_SIDE | F_THROW, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Rewritten for each case, since the one before may have cleared it.
        write_file("floppy.img", pattern_image());
        FloppyIO channel(image().c_str(), c.flags);
        EXPECT_TRUE(channel.ready());
        EXPECT_EQ(image_bytes(), c.keeps ? pattern_image() : kZeroImage);
    }
}

// With F_NOCREATE the first open fails, the file is created, and a second open succeeds. The
// constructor then drops F_KEEP_CONTENTS, because without reset() the new file would stay empty
// instead of having the image's size.
TEST_F(FloppyIOTest, OpenFlagsOnAMissingFileCreateAClearedImage) {
    const int cases[] = {
        0,
        F_KEEP_CONTENTS,
        F_NOCREATE,
        F_NOCREATE | F_KEEP_CONTENTS,
        // The stream throws on the failed first open; that must not end it.
        F_NOCREATE | F_THROW,
        F_NOCREATE | F_KEEP_CONTENTS | F_THROW,
    };
    for (int flags : cases) {
        SCOPED_TRACE(flags);
        std::remove(image().c_str());
        FloppyIO channel(image().c_str(), flags);
        EXPECT_TRUE(channel.ready());
        EXPECT_EQ(channel.error_message, "");
        EXPECT_EQ(image_bytes(), kZeroImage);
    }
}

TEST_F(FloppyIOTest, CreatedOrTruncatedImageIsOwnerOnlyWhateverTheUmask) {
    struct Case {
        bool exists;
        int flags;
    };
    // F_NOCREATE on an existing file is not listed: that open succeeds at once and leaves the
    // file's mode as it was.
    const Case cases[] = {{false, 0}, {false, F_NOCREATE}, {true, 0}, {true, F_KEEP_CONTENTS}};
    // With no umask, a file made by the stream alone would not be narrowed to its owner, so 0600
    // has to come from the channel. The umask belongs to the whole process and is put back at the
    // end.
    const mode_t previous = umask(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.exists) + " " + std::to_string(c.flags));
        std::remove(image().c_str());
        if (c.exists) {
            write_file("floppy.img", pattern_image());
            // The mode given to open() counts only when it creates a file, so for an existing one
            // the change to 0600 depends on fchmod().
            ASSERT_EQ(chmod(image().c_str(), 0666), 0);
        }
        FloppyIO channel(image().c_str(), c.flags);
        EXPECT_TRUE(channel.ready());
        EXPECT_EQ(file_mode(image()), 0600);
    }
    umask(previous);
}

struct OpenFailure {
    int flags;
    const char* message;
};
// The constructor's two opening paths end in different messages, so each needs its own entry.
const OpenFailure kOpenFailures[] = {
    {0, "Error while creating floppy I/O file!"},
    {F_NOCREATE,
     "Error while creating floppy I/O file, because it wasn't found even though F_NOCREATE was "
     "specified!"},
};

TEST_F(FloppyIOTest, OpenFailureIsRecorded) {
    for (const OpenFailure& c : kOpenFailures) {
        SCOPED_TRACE(c.flags);
        // The parent directory does not exist, so creating the file fails too. The constructor
        // still returns, and the error is found on the object.
        FloppyIO channel(path("missing/floppy.img").c_str(), c.flags);
        EXPECT_FALSE(channel.ready());
        EXPECT_EQ(channel.error_code, FLOPPY_E_OPEN);
        EXPECT_EQ(channel.error_message, c.message);
    }
}

// The exception leaves the constructor, so there is no channel to ask afterwards: code and text
// must come from the exception. Its message is the bare text, and what() adds the code.
TEST_F(FloppyIOTest, ThrowFlagThrowsFloppyIOException) {
    for (const OpenFailure& c : kOpenFailures) {
        SCOPED_TRACE(c.flags);
        try {
            FloppyIO channel(path("missing/floppy.img").c_str(), c.flags | F_THROW);
            ADD_FAILURE() << "no exception";
        } catch (const FloppyIOException& e) {
            EXPECT_EQ(e.code, -3);
            EXPECT_EQ(e.message, c.message);
            EXPECT_EQ(std::string(e.what()), std::string(c.message) + ". Error code = -3");
        }
    }
}

// Each refused call wraps the previous text in one more pair of parentheses. error_code keeps only
// the newest value, so after the first send the open failure survives only in the text.
TEST_F(FloppyIOTest, ErrorsChainNewestFirst) {
    FloppyIO channel(path("missing/floppy.img").c_str());
    EXPECT_EQ(channel.send("x"), FLOPPY_E_NOT_READY);
    EXPECT_EQ(channel.error_code, FLOPPY_E_NOT_READY);
    EXPECT_EQ(channel.error_message,
              "Stream is not ready! (Error while creating floppy I/O file!)");
    std::string text;
    EXPECT_EQ(channel.receive(text), FLOPPY_E_NOT_READY);
    EXPECT_EQ(
        channel.error_message,
        "Stream is not ready! (Stream is not ready! (Error while creating floppy I/O file!))");
}

TEST_F(FloppyIOTest, NotReadyChannelRefusesUntilClearError) {
    // Either cause makes the channel not ready: a recorded error, or a stream
    // that failed without one.
    for (bool recorded : {true, false}) {
        SCOPED_TRACE(recorded);
        FloppyIO host(image().c_str());
        ASSERT_EQ(host.send("before"), 6);
        if (recorded) {
            host.set_error(FLOPPY_E_TIMEOUT, "Timed-out while waiting for sync!");
        } else {
            host.stream.setstate(std::ios::failbit);
        }
        EXPECT_FALSE(host.ready());
        std::string text = "unchanged";
        EXPECT_EQ(host.send("during"), FLOPPY_E_NOT_READY);
        EXPECT_EQ(host.receive(text), FLOPPY_E_NOT_READY);
        host.reset();
        EXPECT_EQ(host.error_code, FLOPPY_E_NOT_READY);
        EXPECT_EQ(text, "unchanged");
        // Six letters and the zero after them are unchanged, so neither the refused send nor the
        // refused reset() wrote anything. The explicit length keeps the zero byte in the expected
        // string.
        EXPECT_EQ(image_bytes().substr(0, 7), std::string("before\0", 7));

        // This must undo both causes: the recorded code and the stream's state bits.
        host.clear_error();
        EXPECT_TRUE(host.ready());
        EXPECT_EQ(host.error_message, "");
        EXPECT_EQ(host.send("after"), 5);
        // "after" is one letter shorter than "before", so byte 5, formerly "e", must now be zero.
        EXPECT_EQ(image_bytes().substr(0, 7), std::string("after\0\0", 7));
    }
}

TEST_F(FloppyIOTest, StreamFailuresAreRecordedWithTheirOperation) {
    // An image cut short by someone else: reads past its end fail.
    struct Case {
        int flags;
        const char* message;
    };
    // The host end without waiting fails when it reads its text at 14335. The waiting guest end
    // reads its flag at 28670 first, so it fails earlier and with the other message.
    const Case cases[] = {
        {0, "I/O Stream reported no-good state while receiving!"},
        {F_GUEST_SIDE | F_WAIT_SYNC, "I/O Stream reported no-good state while waiting for sync!"},
    };
    for (const Case& c : cases) {
        for (int throw_flag : {0, F_THROW}) {
            SCOPED_TRACE(std::to_string(c.flags | throw_flag));
            write_file("floppy.img", "short");
            // Both keep flags are needed: any reset() would write the image back to full size and
            // the reads would succeed.
            FloppyIO channel(image().c_str(), F_NOCREATE | F_KEEP_CONTENTS | c.flags | throw_flag);
            ASSERT_TRUE(channel.ready());
            std::string text;
            if (throw_flag) {
                // The stream's own exception surfaces as the channel's.
                try {
                    channel.receive(text);
                    ADD_FAILURE() << "no exception";
                } catch (const FloppyIOException& e) {
                    EXPECT_EQ(std::string(e.what()), std::string(c.message) + ". Error code = -1");
                }
            } else {
                EXPECT_EQ(channel.receive(text), FLOPPY_E_STREAM);
            }
            // Checked with and without F_THROW, because set_error() records the failure before it
            // throws.
            EXPECT_EQ(channel.error_code, FLOPPY_E_STREAM);
            EXPECT_EQ(channel.error_message, c.message);
        }
    }
}

}  // namespace
