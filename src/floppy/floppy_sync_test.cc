// The two ends of one image, as the host and a program in the guest use it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "floppy/floppy_io.h"
#include "lib/util/clock.h"
#include "support/temp_dir_test.h"

using namespace FloppyIONS;

namespace {

constexpr int kHostFlag = 28670;
constexpr int kGuestFlag = 28671;
// The guest joins an image the host may already have written to. With F_NOCREATE alone the
// constructor would still zero it, losing a waiting text and both flags.
constexpr int kGuestOpen = F_NOCREATE | F_KEEP_CONTENTS | F_GUEST_SIDE;

class FloppySyncTest : public TempDirTest {
  protected:
    std::string image() const { return path("floppy.img"); }
    char byte_at(int offset) const { return read_file("floppy.img").at(offset); }
};

// A receive without F_WAIT_SYNC does not look at the flag: on a cleared image it succeeds with
// length 0 and replaces "stale" with an empty text.
TEST_F(FloppySyncTest, BothSidesTalkThroughOneImage) {
    FloppyIO host(image().c_str());
    FloppyIO guest(image().c_str(), kGuestOpen);
    std::string text = "stale";
    EXPECT_EQ(guest.receive(text), 0);
    EXPECT_EQ(text, "");

    ASSERT_EQ(host.send("to the guest"), 12);
    EXPECT_EQ(byte_at(kHostFlag), 1);
    EXPECT_EQ(guest.receive(text), 12);
    EXPECT_EQ(text, "to the guest");
    EXPECT_EQ(byte_at(kHostFlag), 0);

    ASSERT_EQ(guest.send("to the host"), 11);
    EXPECT_EQ(byte_at(kGuestFlag), 1);
    EXPECT_EQ(host.receive(text), 11);
    EXPECT_EQ(text, "to the host");
    EXPECT_EQ(byte_at(kGuestFlag), 0);
}

// send writes the text and raises the flag before it starts to wait, so a timeout reports an error
// without withdrawing the text.
TEST_F(FloppySyncTest, SendNotTakenTimesOutAfterFiveSeconds) {
    FloppyIO host(image().c_str(), F_WAIT_SYNC);
    double start = now_seconds();
    EXPECT_EQ(host.send("nobody reads this"), FLOPPY_E_TIMEOUT);
    // The deadline counts whole seconds, so the wait is 5 to 6 s; a channel
    // that gave up at once would not have waited at all.
    EXPECT_GE(now_seconds() - start, 4.9);
    EXPECT_EQ(host.error_code, FLOPPY_E_TIMEOUT);
    EXPECT_EQ(host.error_message, "Timed-out while waiting for sync!");
    EXPECT_FALSE(host.ready());
    EXPECT_EQ(byte_at(kHostFlag), 1);  // the data stays offered
}

TEST_F(FloppySyncTest, SendTakenByAnotherProcessReturnsItsCount) {
    FloppyIO host(image().c_str(), F_WAIT_SYNC);
    // Empties the stdio buffers so the child does not inherit unwritten output.
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child opens its own channel, waits for the flag to become 1, reads, and sets it back
        // to 0, which ends the parent's wait.
        FloppyIO guest(image().c_str(), kGuestOpen | F_WAIT_SYNC);
        std::string text;
        // The result travels in the exit status, since a failed expectation in the child would not
        // reach the parent. _exit also skips the destructors of objects copied by fork.
        _exit(guest.receive(text) == 8 && text == "KEY=1234" ? 0 : 1);
    }
    EXPECT_EQ(host.send("KEY=1234"), 8);
    EXPECT_EQ(host.error_message, "");
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(FloppySyncTest, ReceiveWaitsForDataSentLater) {
    FloppyIO host(image().c_str());
    FloppyIO guest(image().c_str(), kGuestOpen | F_WAIT_SYNC);
    int count = 0;
    std::string text;
    // Each thread uses its own channel, and count and text are read only after join(). The
    // half-second delay stays well within the receiver's 5-second limit.
    std::thread receiver([&] { count = guest.receive(text); });
    // Late enough that a receive which did not wait would have read nothing.
    sleep_seconds(0.5);
    EXPECT_EQ(host.send("sent later"), 10);
    receiver.join();
    EXPECT_EQ(count, 10);
    EXPECT_EQ(text, "sent later");
    EXPECT_EQ(byte_at(kHostFlag), 0);
}

TEST_F(FloppySyncTest, ThrowingChannelThrowsOnTimeoutThenRefuses) {
    FloppyIO host(image().c_str(), F_WAIT_SYNC | F_THROW);
    // The limit is read at each send, so it can be shortened after opening.
    host.sync_timeout = 1;
    try {
        host.send("x");
        ADD_FAILURE() << "no exception";
    } catch (const FloppyIOException& e) {
        EXPECT_EQ(e.code, FLOPPY_E_TIMEOUT);
        EXPECT_STREQ(e.what(), "Timed-out while waiting for sync!. Error code = -2");
    }
    // The recorded timeout makes the channel not ready, so this send throws before it writes or
    // waits. The exception carries only the new message, while error_message keeps both.
    try {
        host.send("x");
        ADD_FAILURE() << "no exception";
    } catch (const FloppyIOException& e) {
        EXPECT_STREQ(e.what(), "Stream is not ready!. Error code = -4");
    }
    EXPECT_EQ(host.error_message, "Stream is not ready! (Timed-out while waiting for sync!)");
}

TEST_F(FloppySyncTest, ReceiveFormReturnsTheLastSuccessfulText) {
    FloppyIO host(image().c_str());
    FloppyIO guest(image().c_str(), kGuestOpen);
    ASSERT_EQ(host.send("first"), 5);
    EXPECT_EQ(guest.receive(), "first");

    // The failed stream makes receive(text) refuse, but receive() ignores that result and hands
    // back "first" again. Only error_code tells a repeat from a new text.
    guest.stream.setstate(std::ios::failbit);
    EXPECT_EQ(guest.receive(), "first");
    EXPECT_EQ(guest.error_code, FLOPPY_E_NOT_READY);

    guest.clear_error();
    ASSERT_EQ(host.send("second"), 6);
    EXPECT_EQ(guest.receive(), "second");
    // The text is the process's, not the channel's.
    FloppyIO broken(path("missing/floppy.img").c_str());
    // This channel never opened its file, yet it returns what the guest received.
    EXPECT_EQ(broken.receive(), "second");
}

}  // namespace
