/*
 * Checks the controller's defaults, version comparison, slot directory and floppy exchange on a
 * VBOX_VM without starting a VM. The fixture gives each test a new object and a directory of its
 * own, so relative file names stay inside it. The floppy tests put a FloppyIO on an image file and
 * look at its bytes, or open a second FloppyIO on the same file to play the guest.
 */
#include "controller/vbox_base.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "controller/vbox_output.h"
#include "controller/vbox_vm.h"
#include "floppy/floppy_io.h"
#include "support/temp_dir_test.h"

namespace {

using FloppyIONS::FloppyIO;

class VboxBaseTest : public SlotDirTest {
  protected:
    std::string image() const { return path("vm_floppy.img"); }

    vboxmanage::VBOX_VM vm;
};

TEST_F(VboxBaseTest, StartsWithTheDefaults) {
    EXPECT_TRUE(vm.headless);
    EXPECT_EQ(vm.floppy, nullptr);
    EXPECT_FALSE(vm.suspended || vm.network_suspended || vm.online || vm.saving || vm.restoring ||
                 vm.crashed || vm.register_only);
    EXPECT_EQ(vm.remote_desktop_port, 0);
    EXPECT_EQ(vm.vm_pid, 0);
    EXPECT_EQ(vm.reported_cpu_time, 0);
    EXPECT_EQ(vm.last_guest_log_time.hours + vm.last_guest_log_time.minutes +
                  vm.last_guest_log_time.seconds + vm.last_guest_log_time.fraction,
              0);
    // The joined text is empty only if each string is, so one check covers them all.
    EXPECT_EQ(vm.virtualbox_home + vm.guest_additions_iso + vm.version_text + vm.vm_log_tail +
                  vm.vm_base_name + vm.vm_description + vm.vm_identifier + vm.vm_cpu_count +
                  vm.image_file_name + vm.iso_file_name + vm.cache_disk_file_name +
                  vm.floppy_file_name,
              "");
    // The job's own fields start cleared.
    EXPECT_EQ(vm.vm_disk_controller_type, "ide");
    EXPECT_EQ(vm.vm_disk_controller_model, "PIIX4");
    EXPECT_FALSE(vm.enable_floppyio);
}

TEST_F(VboxBaseTest, VersionTestReadsVersionText) {
    // With no version text even 0.0.0 does not count as older.
    EXPECT_FALSE(vm.virtualbox_version_newer_than(0, 0, 0));
    vm.version_text = vbox_version_text("4.3.12r93733\n");
    // The comparison is strict: 4.3.12 is newer than 4.3.11 but not than itself.
    EXPECT_TRUE(vm.virtualbox_version_newer_than(4, 3, 11));
    EXPECT_FALSE(vm.virtualbox_version_newer_than(4, 3, 12));
}

TEST_F(VboxBaseTest, SlotDirectoryIsTheWorkingDirectory) {
    // Symbolic links are resolved first, since the working directory is reported without them;
    // realpath allocates the buffer, hence the free.
    char* real = realpath(dir.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    std::string expected = real;
    free(real);
    std::string slot = "untouched";
    EXPECT_TRUE(vm.slot_directory(slot));
    EXPECT_EQ(slot, expected);
}

TEST_F(VboxBaseTest, SlotDirectoryTooLongForItsBuffer) {
    // Thirty levels of ten characters: beyond the 256-byte buffer.
    for (int i = 0; i < 30; i++) {
        // Relative steps keep each call short while the full path grows by 11 characters a level,
        // to at least 330.
        ASSERT_EQ(mkdir("0123456789", 0700), 0);
        ASSERT_EQ(chdir("0123456789"), 0);
    }
    std::string slot = "untouched";
    EXPECT_FALSE(vm.slot_directory(slot));
    EXPECT_EQ(slot, "untouched");
}

TEST_F(VboxBaseTest, WriteFloppyNeedsFlagAndChannel) {
    struct CASE {
        bool enabled;
        bool channel;
        int result;
    } cases[] = {{true, true, 0}, {true, false, 1}, {false, true, 1}};
    for (const CASE& c : cases) {
        vm.enable_floppyio = c.enabled;
        // The third case reopens the image the first one wrote and expects zeros: opening without
        // F_KEEP_CONTENTS clears the old message.
        vm.floppy.reset(c.channel ? new FloppyIO(image().c_str()) : nullptr);
        EXPECT_EQ(vm.write_floppy("NAME=value"), c.result) << c.enabled << c.channel;
        std::string bytes = read_file("vm_floppy.img");
        if (!c.channel) continue;
        ASSERT_EQ(bytes.size(), 28672u);
        bool sent = c.result == 0;
        // Eleven bytes take in the zero that ends the ten-character text; the explicit length
        // keeps that zero in the expected string.
        EXPECT_EQ(bytes.substr(0, 11),
                  sent ? std::string("NAME=value\0", 11) : std::string(11, '\0'));
        EXPECT_EQ(bytes[28670], sent ? 1 : 0);
    }
}

TEST_F(VboxBaseTest, ReadFloppyTakesTheGuestsText) {
    vm.floppy = std::make_unique<FloppyIO>(image().c_str());
    {
        // The guest must keep the contents and not create the file, as it joins an image the host
        // side already made. The block closes it before the host reads.
        FloppyIO guest(image().c_str(), FloppyIONS::F_GUEST_SIDE | FloppyIONS::F_NOCREATE |
                                            FloppyIONS::F_KEEP_CONTENTS);
        ASSERT_EQ(guest.send("answer"), 6);
    }
    std::string data = "untouched";
    // A refused read leaves both the caller's string and the waiting message alone, so the same
    // message can still be read below.
    EXPECT_EQ(vm.read_floppy(data), 1);  // the job has no floppy channel
    EXPECT_EQ(data, "untouched");
    vm.enable_floppyio = true;
    EXPECT_EQ(vm.read_floppy(data), 0);
    EXPECT_EQ(data, "answer");
    EXPECT_EQ(read_file("vm_floppy.img")[28671], 0);  // taken
}

}  // namespace
