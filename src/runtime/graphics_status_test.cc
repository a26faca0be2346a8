/*
 * Tests both sides of the job's reporting: the graphics_status.xml text, written and read back,
 * and the announcements sent to the client on channel 3. The fixture stands in for the client by
 * owning the segment and receiving from it, and for the timer by calling announcement_step itself,
 * so outside the last test each send happens at a known moment. The status record and the pending
 * announcements are shared by the whole process, which is why they are reset around every test.
 */
#include "runtime/graphics_status.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "lib/text/text_stream.h"
#include "lib/util/clock.h"
#include "runtime/runtime_state.h"
#include "runtime/runtime_status.h"
#include "runtime/shm_segment.h"
#include "runtime/timer_steps.h"
#include "support/temp_dir_test.h"

namespace {

// Returned by take when the channel is empty, so that a test can compare one string whether or not
// a message came.
const char NOTHING[] = "(no message)";

// Produces the text in memory, so the layout can be checked without a file and serve as the
// expected content of one.
std::string format(double updated, double cpu, double elapsed, double fraction,
                   const RUNTIME_STATUS& status) {
    char buf[2048];
    TEXT_STREAM out;
    out.init_write_buffer(buf, sizeof(buf));
    write_graphics_status(out, updated, cpu, elapsed, fraction, status);
    return buf;
}

RUNTIME_STATUS flags(int no_heartbeat, int suspended, int quit, int abort, int network) {
    RUNTIME_STATUS s;
    s.no_heartbeat = no_heartbeat;
    s.suspended = suspended;
    s.quit_request = quit;
    s.abort_request = abort;
    s.network_suspended = network;
    return s;
}

void expect_flags(const RUNTIME_STATUS& got, const RUNTIME_STATUS& want) {
    EXPECT_EQ(got.no_heartbeat, want.no_heartbeat);
    EXPECT_EQ(got.suspended, want.suspended);
    EXPECT_EQ(got.quit_request, want.quit_request);
    EXPECT_EQ(got.abort_request, want.abort_request);
    EXPECT_EQ(got.network_suspended, want.network_suspended);
}

// The slot directory is the current directory; the runtime's status record
// starts cleared and the runtime is attached to a segment the test owns.
class RuntimeGraphicsTest : public SlotDirTest {
  protected:
    void SetUp() override {
        SlotDirTest::SetUp();
        runtime_status() = RUNTIME_STATUS();
        reset_announcements();
        // Attaching a segment ends standalone mode; without it the setters would return before
        // queueing anything.
        set_runtime_segment(&segment);
    }
    void TearDown() override {
        // The segment is a member of the fixture, so the runtime has to let go of it before the
        // fixture is destroyed.
        set_runtime_segment(nullptr);
        reset_announcements();
        runtime_status() = RUNTIME_STATUS();
        SlotDirTest::TearDown();
    }

    // What the client finds on channel 3 after the next timer second.
    std::string next_announcement() {
        announcement_step(&segment);
        return take();
    }
    std::string take() {
        char buf[SHM_MSG_SIZE];
        if (!receive_msg(&segment.channels[SHM_ANNOUNCE], buf)) return NOTHING;
        return buf;
    }

    SHM_SEGMENT segment{};
    // The outputs start at values that no reading here produces, so a test can tell an untouched
    // output from one reset to 0.
    double updated = -1, cpu = -1, elapsed = -1, fraction = -1;
    RUNTIME_STATUS status = flags(9, 9, 9, 9, 9);
};

TEST_F(RuntimeGraphicsTest, TextIsTheThirteenLineFormat) {
    EXPECT_EQ(format(1700000000.25, 3600.5, 7200, 0.125, flags(1, 0, 1, 0, 1)),
              "<graphics_status>\n"
              "    <updated_time>1700000000.250000</updated_time>\n"
              "    <cpu_time>3600.500000</cpu_time>\n"
              "    <elapsed_time>7200.000000</elapsed_time>\n"
              "    <fraction_done>0.125000</fraction_done>\n"
              "    <velto_status>\n"
              "        <no_heartbeat>1</no_heartbeat>\n"
              "        <suspended>0</suspended>\n"
              "        <quit_request>1</quit_request>\n"
              "        <abort_request>0</abort_request>\n"
              "        <network_suspended>1</network_suspended>\n"
              "    </velto_status>\n"
              "</graphics_status>\n");
}

TEST_F(RuntimeGraphicsTest, FileWrittenByTheJobReadsBackToPrecisionOfTheFormat) {
    const RUNTIME_STATUS cases[] = {flags(1, 0, 1, 0, 1), flags(0, 1, 0, 1, 0)};
    for (const RUNTIME_STATUS& want : cases) {
        runtime_status() = want;
        runtime_status().wss = 5e9;  // not part of the file
        double before = now_seconds();
        ASSERT_EQ(write_graphics_status(123.4567891, 7.25, 0.333333333), 0);
        double after = now_seconds();

        ASSERT_EQ(read_graphics_status(updated, cpu, elapsed, fraction, status), 0);
        // The format keeps six decimals, so 123.4567891 comes back as 123.456789, while 7.25
        // survives exactly.
        EXPECT_NEAR(cpu, 123.456789, 1e-9);
        EXPECT_EQ(elapsed, 7.25);
        EXPECT_NEAR(fraction, 0.333333, 1e-9);
        // Rounding to six decimals can move the time slightly below before or above after, hence
        // the margin.
        EXPECT_GE(updated, before - 1e-6);
        EXPECT_LE(updated, after + 1e-6);
        expect_flags(status, want);
        EXPECT_EQ(status.wss, 0);
        // The time is known only from the file, so the expected text is built from the value read
        // back.
        EXPECT_EQ(read_file(GRAPHICS_STATUS_FILE),
                  format(updated, 123.4567891, 7.25, 0.333333333, want));
    }
}

TEST_F(RuntimeGraphicsTest, MissingFileLeavesTheOutputsAlone) {
    // The open fails before the reader gets to reset its outputs, so unlike a parse error this
    // leaves them as they were.
    EXPECT_EQ(read_graphics_status(updated, cpu, elapsed, fraction, status), -108);
    EXPECT_EQ(cpu, -1);
    EXPECT_EQ(status.suspended, 9);
}

TEST_F(RuntimeGraphicsTest, FileEndingInsideVeltoStatusKeepsTheValuesReadSoFar) {
    std::string whole = format(10, 20, 30, 0.5, flags(1, 1, 1, 1, 1));
    // The cut falls after two complete flags. These read as 1, and the other three keep the 0 from
    // the reset, not the 9 they held before the call.
    write_file(GRAPHICS_STATUS_FILE, whole.substr(0, whole.find("<quit_request>")));
    EXPECT_EQ(read_graphics_status(updated, cpu, elapsed, fraction, status), -112);
    EXPECT_EQ(updated, 10);
    EXPECT_EQ(cpu, 20);
    EXPECT_EQ(elapsed, 30);
    EXPECT_EQ(fraction, 0.5);
    expect_flags(status, flags(1, 1, 0, 0, 0));
}

// With a wrong root the outputs are already reset, so cpu is 0, not -1. In the row where
// velto_status is never closed, the inner loop passes over the outer end tag and runs to the end
// of the input. In the last row the unreadable "x" does not stop the reading, and the later 2 is
// stored.
TEST_F(RuntimeGraphicsTest, OnlyACompleteGraphicsStatusElementIsAccepted) {
    struct {
        const char* text;
        int result;
        double cpu;
    } cases[] = {
        {"", -112, 0},
        {"<other><cpu_time>2</cpu_time></other>", -112, 0},
        {"<graphics_status><cpu_time>2</cpu_time>", -112, 2},
        {"<graphics_status><velto_status></graphics_status>", -112, 0},
        {"<graphics_status><cpu_time>2</cpu_time></graphics_status>", 0, 2},
        {"<?xml version=\"1.0\"?>\n<graphics_status>\n<cpu_time>2</cpu_time>\n</graphics_status>",
         0, 2},
        {"<graphics_status>text<extra>5</extra><cpu_time>x</cpu_time><future/>"
         "<cpu_time>2</cpu_time></graphics_status>",
         0, 2},
    };
    for (const auto& c : cases) {
        cpu = -1;
        EXPECT_EQ(parse_graphics_status(c.text, updated, cpu, elapsed, fraction, status), c.result)
            << c.text;
        EXPECT_EQ(cpu, c.cpu) << c.text;
    }
}

TEST_F(RuntimeGraphicsTest, StandaloneSettersQueueNothing) {
    set_runtime_segment(nullptr);
    set_web_graphics_url("http://localhost:8080");
    set_remote_desktop_address("localhost:5900");
    // Attaching again shows that the texts were dropped, not held back until a segment appeared.
    // Two rounds are needed because one round delivers at most one message.
    set_runtime_segment(&segment);
    EXPECT_EQ(next_announcement(), NOTHING);
    EXPECT_EQ(next_announcement(), NOTHING);
}

// The texts are set in reverse order to show that the sending order is fixed by announcement_step,
// not by the calls.
TEST_F(RuntimeGraphicsTest, UrlGoesFirstAndTheAddressWaitsUntilTheClientTookIt) {
    set_remote_desktop_address("localhost:5900");
    set_web_graphics_url("http://localhost:8080");
    announcement_step(&segment);
    // The first step fills the channel with the URL. This one finds it full and must leave the
    // address pending, neither overwriting the URL nor losing the address.
    announcement_step(&segment);
    EXPECT_EQ(take(), "<web_graphics_url>http://localhost:8080</web_graphics_url>");
    EXPECT_EQ(next_announcement(), "<remote_desktop_addr>localhost:5900</remote_desktop_addr>");
    EXPECT_EQ(next_announcement(), NOTHING);
}

TEST_F(RuntimeGraphicsTest, NewTextReplacesOneNotYetSent) {
    set_web_graphics_url("http://localhost:8080");
    set_web_graphics_url("http://localhost:8081");
    EXPECT_EQ(next_announcement(), "<web_graphics_url>http://localhost:8081</web_graphics_url>");
    EXPECT_EQ(next_announcement(), NOTHING);

    // The buffer of 256 characters keeps 255 of the 300 and the NUL. With 43 characters of tags
    // the message has 298, so the closing tag still fits.
    std::string long_address(300, 'a');
    set_remote_desktop_address(long_address.c_str());
    EXPECT_EQ(next_announcement(),
              "<remote_desktop_addr>" + long_address.substr(0, 255) + "</remote_desktop_addr>");
}

// The job's thread keeps replacing the URL while a timer-like thread sends
// whatever is pending; the client sees whole texts and, last, the final one.
TEST_F(RuntimeGraphicsTest, SetterAndSenderRunOnTwoThreads) {
    const std::string final_url = "<web_graphics_url>http://localhost:9999</web_graphics_url>";
    std::atomic<bool> seen_final{false};
    std::atomic<int> malformed{0};
    std::thread timer([&] {
        // The time limit turns a lost final URL into a failed check instead of a test that never
        // ends.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // This thread both sends and receives, so the channel has one user and the two threads
        // meet only at the pending text and its flag.
        while (!seen_final && std::chrono::steady_clock::now() < deadline) {
            std::string m = next_announcement();
            if (m == NOTHING) continue;
            // Searching backwards from position 0 can match only at the start, so this tests the
            // prefix.
            if (m.rfind("<web_graphics_url>http://localhost:", 0) != 0) malformed++;
            if (m == final_url) seen_final = true;
        }
    });
    for (int port = 1000; port < 3000; port++) {
        // The temporary string dies at the end of the statement, which is fine because the setter
        // copies the text. Many of the 2000 URLs are replaced before they are sent, so the number
        // of messages is not checked.
        set_web_graphics_url(("http://localhost:" + std::to_string(port)).c_str());
    }
    set_web_graphics_url("http://localhost:9999");
    // Joining comes before the results are read and before TearDown detaches the segment that the
    // thread uses.
    timer.join();
    EXPECT_TRUE(seen_final);
    EXPECT_EQ(malformed, 0);
}

}  // namespace
