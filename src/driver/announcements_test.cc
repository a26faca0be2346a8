/*
 * Checks that a VM's forwarded ports reach both the log and the client. The announce functions
 * store their text, announcement_step puts it into the shared segment, and the test reads it back
 * as the client would. The stored texts and the attached segment are process-wide, so the fixture
 * resets them around each test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "controller/vbox_vm.h"
#include "driver/guest_services.h"
#include "runtime/graphics_status.h"
#include "runtime/runtime_state.h"
#include "runtime/shm_segment.h"
#include "runtime/timer_steps.h"
#include "support/log_capture.h"
#include "support/temp_dir_test.h"

namespace {

using TEXTS = std::vector<std::string>;

// The runtime attached to a segment the test owns; the test is the client
// reading channel 3.
class AnnouncementTest : public SlotDirTest {
  protected:
    void SetUp() override {
        SlotDirTest::SetUp();
        reset_announcements();
        set_runtime_segment(&segment);
    }
    void TearDown() override {
        // Detach first: the segment is a member of the fixture and goes away with it.
        set_runtime_segment(nullptr);
        reset_announcements();
        SlotDirTest::TearDown();
    }

    // Everything the client receives over the next timer seconds.
    std::vector<std::string> received() {
        std::vector<std::string> messages;
        // One message at most is taken per round. Two announcements need two rounds, and the third
        // shows that nothing is sent again.
        for (int second = 0; second < 3; second++) {
            announcement_step(&segment);
            char buf[SHM_MSG_SIZE];
            if (receive_msg(&segment.channels[SHM_ANNOUNCE], buf)) messages.push_back(buf);
        }
        return messages;
    }

    SHM_SEGMENT segment{};
    vboxmanage::VBOX_VM vm;
};

TEST_F(AnnouncementTest, ForwardedPortsAreAnnounced) {
    struct {
        int web_port;
        bool graphics_app;
        int desktop_port;
        TEXTS log;
        std::vector<std::string> messages;
    } cases[] = {
        {8080,
         false,
         5900,
         {"Detected: Web Application Enabled (http://localhost:8080)",
          "Detected: Remote Desktop Enabled (localhost:5900)"},
         {"<web_graphics_url>http://localhost:8080</web_graphics_url>",
          "<remote_desktop_addr>localhost:5900</remote_desktop_addr>"}},
        // A job with its own graphics program is no web application.
        {8080,
         true,
         5901,
         {"Detected: Remote Desktop Enabled (localhost:5901)"},
         {"<remote_desktop_addr>localhost:5901</remote_desktop_addr>"}},
        {0, false, 0, {}, {}},
    };
    for (const auto& c : cases) {
        // The second case leaves this file behind, and its mere presence suppresses the web
        // announcement; its content does not matter.
        unlink("graphics_app");
        if (c.graphics_app) write_file("graphics_app", "");
        // A port of 0 means not forwarded, so the last case must produce neither log lines nor
        // messages.
        vm.pf_host_port = c.web_port;
        vm.remote_desktop_port = c.desktop_port;
        TEXTS lines = log_texts([&] {
            announce_web_application(vm);
            announce_remote_desktop(vm);
        });
        EXPECT_EQ(lines, c.log) << c.web_port << " " << c.desktop_port;
        // Reading also drains the channel, so the next case starts without leftovers.
        EXPECT_EQ(received(), c.messages) << c.web_port << " " << c.desktop_port;
    }
}

}  // namespace
