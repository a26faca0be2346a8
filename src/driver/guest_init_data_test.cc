/*
 * Sends the init data through a real floppy image file and reads the bytes back, for both payload
 * formats and for a disabled channel. The fixture fills the init data with values whose text is
 * known and opens the image; the tests then switch the VM's flags, call send_init_data_to_guest
 * and look at the text and its flag in the file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "controller/vbox_vm.h"
#include "driver/guest_services.h"
#include "floppy/floppy_io.h"
#include "lib/text/strings.h"
#include "support/log_capture.h"
#include "support/temp_dir_test.h"

namespace {

using TEXTS = std::vector<std::string>;

// The host's text starts at byte 0 and has 14335 bytes of room; its flag is the last byte but one
// of the image.
constexpr int IMAGE_SIZE = 28672;
constexpr int AREA_SIZE = 14335;
constexpr int HOST_FLAG = 28670;

// The credits are printed with 17 significant digits, so 1234.5 stays short while 0.1 shows its
// nearest double, 0.10000000000000001.
const char SIX_LINES[] =
    "VELTO_USERNAME=Jane Doe\n"
    "VELTO_AUTHENTICATOR=3f9c0a1e\n"
    "VELTO_USERID=42\n"
    "VELTO_HOSTID=-7\n"
    "VELTO_USER_TOTAL_CREDIT=1234.5\n"
    "VELTO_HOST_TOTAL_CREDIT=0.10000000000000001\n";

// A slot with a floppy image the controller writes to, as start-up opens it.
class GuestInitDataTest : public SlotDirTest {
  protected:
    void SetUp() override {
        SlotDirTest::SetUp();
        strlcpy(init_data.user_name, "Jane Doe", sizeof(init_data.user_name));
        strlcpy(init_data.authenticator, "3f9c0a1e", sizeof(init_data.authenticator));
        init_data.userid = 42;
        init_data.hostid = -7;
        init_data.user_total_credit = 1234.5;
        init_data.host_total_credit = 0.1;
        vm.floppy = std::make_unique<FloppyIONS::FloppyIO>("floppy.img");
        ASSERT_TRUE(vm.floppy->ready());
    }

    // The host-to-guest text in the image and whether its flag is raised.
    std::string image_text(bool& raised) const {
        std::string image = read_file("floppy.img");
        EXPECT_EQ(image.size(), static_cast<size_t>(IMAGE_SIZE));
        // EXPECT_EQ does not end the function, so this return keeps the indexing below inside the
        // string; raised then stays as the caller set it.
        if (image.size() != IMAGE_SIZE) return "";
        raised = image[HOST_FLAG] == 1;
        std::string area = image.substr(0, AREA_SIZE);
        // The text ends at its first NUL; without one, the whole area is returned.
        return area.substr(0, area.find('\0'));
    }

    APP_INIT_DATA init_data;
    vboxmanage::VBOX_VM vm;
};

TEST_F(GuestInitDataTest, MurvPayloadIsSixLines) {
    EXPECT_EQ(murv_init_data_payload(init_data), SIX_LINES);
}

TEST_F(GuestInitDataTest, NothingWrittenWithoutTheFloppyChannel) {
    // The file is there and the murv format is on, so the disabled channel alone must keep the
    // image all zero.
    write_file("init_data.xml", "<app_init_data/>\n");
    vm.enable_floppyio = false;
    vm.enable_murv_dataformat = true;
    send_init_data_to_guest(init_data, vm);
    EXPECT_EQ(read_file("floppy.img"), std::string(IMAGE_SIZE, '\0'));
}

TEST_F(GuestInitDataTest, PayloadInTheImageInBothFormats) {
    const std::string xml = "<app_init_data>\n<userid>42</userid>\n</app_init_data>\n";
    struct {
        bool murv;
        bool file_there;
        std::string payload;
        TEXTS log;
    } cases[] = {
        {false, true, xml, {}},
        {true, true, SIX_LINES, {}},
        {false, false, "", {"WARNING: Cannot write init_data.xml to floppy abstration device"}},
    };
    for (const auto& c : cases) {
        // Reset between cases, so that the text and flag checked below come from this case's send.
        vm.floppy->reset();
        // Fails harmlessly when there is no file, as in the first case.
        unlink("init_data.xml");
        if (c.file_there) write_file("init_data.xml", xml);
        vm.enable_floppyio = true;
        vm.enable_murv_dataformat = c.murv;
        TEXTS lines = log_texts([&] { send_init_data_to_guest(init_data, vm); });
        EXPECT_EQ(lines, c.log) << c.murv << c.file_there;
        bool raised = false;
        EXPECT_EQ(image_text(raised), c.payload) << c.murv << c.file_there;
        EXPECT_TRUE(raised) << "an empty payload is still sent";
    }
}

}  // namespace
