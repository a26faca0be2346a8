// Registration queries, registering a forgotten machine file, and removing
// VMs and media, against vbox-sim: the command lines (replay file), the log
// lines, and what VirtualBox knows afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controller/sim_vm_test_util.h"
#include "controller/vbox_output.h"
#include "controller/vbox_vm.h"
#include "runtime/init_data_store.h"
#include "support/log_capture.h"
#include "support/vbox_sim_fixture.h"

namespace {

using TEXTS = std::vector<std::string>;

// A command tried n times.
std::string repeated(const std::string& text, int n) {
    std::string result;
    for (int i = 0; i < n; i++) result += text;
    return result;
}

class VboxVmRegistrationTest : public VboxSimTest {
  protected:
    void SetUp() override {
        VboxSimTest::SetUp();
        runtime_init_data().slot = 4;
        vm.vm_base_name = "velto_test";
        vm.vm_identifier = "velto_test";
        vm.image_file_name = "vm_image.vdi";
        vm.iso_file_name = "vm_isocontext.iso";
        vm.cache_disk_file_name = "vm_cache.vdi";
        vm.floppy_file_name = "vm_floppy_4.img";
        vm.version_text = vbox_version_text("7.0.14r161095");
    }

    // Runs the stand-in outside the wrapper's trace; the text is the test's
    // own, so it is a literal piece.
    std::string sim(const std::string& command) {
        std::string output;
        VBOX_BASE::vbm_popen_raw(VBM_COMMAND(command), output);
        return output;
    }
    void create_vm(const std::string& name) {
        std::string out = sim("createvm --name " + name + " --basefolder \"" + slot +
                              "\" --ostype Linux26 --register");
        ASSERT_NE(out.find("is created and registered"), std::string::npos) << out;
    }
    // Attaches a slot file to a VM as its hard disk.
    void attach_disk(const std::string& name, const std::string& file) {
        sim("storagectl " + name + " --name \"Hard Disk Controller\" --add ide");
        std::string out = sim(
            "storageattach " + name +
            " --storagectl \"Hard Disk Controller\" --port 0 --device 0 --type hdd --medium \"" +
            slot + "/" + file + "\"");
        ASSERT_EQ(out.find("(0x"), std::string::npos) << out;
    }
    std::string uuid_of(const std::string& name) {
        std::string info = sim("showvminfo " + name + " --machinereadable");
        size_t at = info.find("\nUUID=\"");
        if (at == std::string::npos) return "";
        at += 7;
        return info.substr(at, info.find('"', at) - at);
    }
    bool known(const std::string& name) {
        return sim("showvminfo " + name + " --machinereadable").find("VBOX_E_OBJECT_NOT_FOUND") ==
               std::string::npos;
    }
    // Takes a snapshot of a VM: its UUID.
    std::string take(const std::string& name, const std::string& snapshot) {
        std::string out = sim("snapshot " + name + " take " + snapshot);
        size_t at = out.find("UUID: ");
        return at == std::string::npos ? "" : out.substr(at + 6, 36);
    }
    std::string replay() const { return read_file("slot/vbox_replay.txt"); }
    void forget_replay() const { unlink(path("slot/vbox_replay.txt").c_str()); }
    std::string line(const std::string& pieces) const { return "VBoxManage -q " + pieces + "\n"; }

    vboxmanage::VBOX_VM vm;
};

TEST_F(VboxVmRegistrationTest, UnknownVmIsNotRegisteredWithoutALogLine) {
    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.is_registered(), -161); });
    EXPECT_EQ(lines, TEXTS{});
    EXPECT_EQ(replay(), line("showvminfo \"velto_test\" --machinereadable "));
}

TEST_F(VboxVmRegistrationTest, KnownVmIsRegistered) {
    create_vm("velto_test");
    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.is_registered(), 0); });
    EXPECT_EQ(lines, TEXTS{});
}

// Anything but the two clear answers is logged with the command and the
// output, and its result returned: 0 too, when the name line is missing.
TEST_F(VboxVmRegistrationTest, UnclearAnswersAreLogged) {
    create_vm("velto_test");
    set_faults("on showvminfo times 1 do error E_ACCESSDENIED 0x80070005 Access denied\n");
    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.is_registered(), static_cast<int>(0x80070005u)); });
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(TEXTS(lines.begin(), lines.begin() + 5),
              (TEXTS{"Error in registration for VM: -2147024891",
                     "Arguments:", "VBoxManage -q showvminfo \"velto_test\" --machinereadable ",
                     "Output:", "VBoxManage: error: Access denied"}));

    set_faults("on showvminfo do silent\n");
    lines = log_texts([&] { EXPECT_EQ(vm.is_registered(), 0); });
    EXPECT_EQ(lines,
              (TEXTS{"Error in registration for VM: 0", "Arguments:",
                     "VBoxManage -q showvminfo \"velto_test\" --machinereadable ", "Output:", ""}));
}

TEST_F(VboxVmRegistrationTest, DiskRegistration) {
    // No such file: VirtualBox cannot open it.
    EXPECT_FALSE(vm.is_disk_registered());
    EXPECT_EQ(replay(), line("showhdinfo \"" + slot + "/vm_image.vdi\" "));

    // Naming an existing image opens it, as VirtualBox does.
    write_file("slot/vm_image.vdi", "disk");
    EXPECT_TRUE(vm.is_disk_registered());

    // The cache disk is asked about only in contextualization mode with a
    // cache disk.
    unlink(path("slot/vm_image.vdi").c_str());
    sim("closemedium disk \"" + slot + "/vm_image.vdi\"");
    write_file("slot/vm_cache.vdi", "cache");
    vm.enable_cache_disk = true;
    EXPECT_FALSE(vm.is_disk_registered());
    vm.enable_isocontextualization = true;
    forget_replay();
    EXPECT_TRUE(vm.is_disk_registered());
    EXPECT_EQ(replay(), line("showhdinfo \"" + slot + "/vm_image.vdi\" ") +
                            line("showhdinfo \"" + slot + "/vm_cache.vdi\" "));

    // A medium whose UUID differs from the registry's is not the job's,
    // though the query reports no error code.
    put_tool_script(
        "if [ \"$2\" = showhdinfo ]; then\n"
        "  echo \"UUID {5a5e730b-42e1-8b48-90c0-c1b9248e1722} of the medium '$3' does not match "
        "the value {3097458d-2ebe-4560-8b8f-3e6d73780a6e} stored in the media registry "
        "('$VBOX_USER_HOME/VirtualBox.xml').\"\n"
        "  exit 0\n"
        "fi\n"
        "exec " SIM_BIN_DIR "/VBoxManage \"$@\"\n");
    EXPECT_FALSE(vm.is_disk_registered());
}

TEST_F(VboxVmRegistrationTest, RegistersTheMachineFileVirtualBoxForgot) {
    create_vm("velto_test");
    sim("unregistervm velto_test");
    ASSERT_FALSE(known("velto_test"));
    vm.vm_identifier = "something else";
    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.register_vm(), 0); });
    EXPECT_EQ(lines, TEXTS{"Register VM. (velto_test, slot#4)"});
    EXPECT_EQ(vm.vm_identifier, "velto_test");
    EXPECT_EQ(replay(), line("registervm \"" + slot + "/velto_test/velto_test.vbox\" "));
    EXPECT_TRUE(known("velto_test"));

    // A refusal is retried (5 s of pauses) and reported.
    sim("unregistervm velto_test");
    set_faults("on registervm do error E_FAIL 0x80004005 Cannot register\n");
    forget_replay();
    lines = log_texts([&] { EXPECT_EQ(vm.register_vm(), static_cast<int>(0x80004005u)); });
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(
        TEXTS(lines.begin(), lines.begin() + 2),
        (TEXTS{"Register VM. (velto_test, slot#4)", "Error in register for VM: -2147467259"}));
    EXPECT_EQ(replay(),
              repeated(line("registervm \"" + slot + "/velto_test/velto_test.vbox\" "), 6));
}

// A registered disk that no VM uses is closed, with the other media the job
// uses; the media files stay.
TEST_F(VboxVmRegistrationTest, UnusedMediaAreClosed) {
    struct CASE {
        bool floppy, contextualization;
        std::string closes;
        std::string faults = "";
    } cases[] = {
        {false, false, line("closemedium disk \"<slot>/vm_image.vdi\" ")},
        {true, false,
         line("closemedium disk \"<slot>/vm_image.vdi\" ") +
             line("closemedium floppy \"<slot>/vm_floppy_4.img\" ")},
        {true, true,
         line("closemedium disk \"<slot>/vm_image.vdi\" ") +
             line("closemedium floppy \"<slot>/vm_floppy_4.img\" ") +
             line("closemedium dvd \"<slot>/vm_isocontext.iso\" ")},
        // The ISO image is worth retrying for (5 s of pauses); its failure
        // is no error.
        {true, true,
         line("closemedium disk \"<slot>/vm_image.vdi\" ") +
             line("closemedium floppy \"<slot>/vm_floppy_4.img\" ") +
             repeated(line("closemedium dvd \"<slot>/vm_isocontext.iso\" "), 6),
         "on closemedium match \"dvd\" do error VBOX_E_OBJECT_IN_USE 0x80bb000c Medium is "
         "locked\n"},
    };
    write_file("slot/vm_image.vdi", "disk");
    write_file("slot/vm_floppy_4.img", std::string(28672, '\0'));
    write_file("slot/vm_isocontext.iso", "iso");
    for (const CASE& c : cases) {
        vm.enable_floppyio = c.floppy;
        vm.enable_isocontextualization = c.contextualization;
        set_faults(c.faults);
        ASSERT_TRUE(vm.is_disk_registered());
        forget_replay();
        TEXTS lines = log_texts([&] { EXPECT_EQ(vm.remove_stale_vm(), 0); });
        EXPECT_EQ(lines, TEXTS{});
        std::string expected = line("showhdinfo \"<slot>/vm_image.vdi\" ") + c.closes;
        for (size_t at = expected.find("<slot>"); at != std::string::npos;
             at = expected.find("<slot>")) {
            expected.replace(at, 6, slot);
        }
        EXPECT_EQ(replay(), expected);
        EXPECT_EQ(read_file("home/VirtualBox.xml").find("vm_image.vdi"), std::string::npos);
        EXPECT_EQ(read_file("slot/vm_image.vdi"), "disk");
        EXPECT_EQ(read_file("slot/vm_isocontext.iso"), "iso");
    }
}

// With a cache disk in contextualization mode an unused image is left
// registered: the query of the cache disk decides.
TEST_F(VboxVmRegistrationTest, UnusedCacheDiskIsLeftAlone) {
    write_file("slot/vm_image.vdi", "disk");
    write_file("slot/vm_cache.vdi", "cache");
    vm.enable_isocontextualization = true;
    vm.enable_cache_disk = true;
    EXPECT_EQ(vm.remove_stale_vm(), 0);
    EXPECT_EQ(replay(), line("showhdinfo \"" + slot + "/vm_image.vdi\" ") +
                            line("showhdinfo \"" + slot + "/vm_cache.vdi\" "));
}

TEST_F(VboxVmRegistrationTest, DiskQueryFailureEndsRemoval) {
    // The image is missing: the query fails (and is retried).
    TEXTS lines = log_texts([&] { EXPECT_NE(vm.remove_stale_vm(), 0); });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Error in get HDD info for VM: ", 0), 0u) << lines[0];
    std::string query = line("showhdinfo \"" + slot + "/vm_image.vdi\" ");
    std::string six;
    for (int i = 0; i < 6; i++) six += query;
    EXPECT_EQ(replay(), six);
}

// An older VM still holds the job's disk: it is deregistered by its UUID,
// its media closed but kept.
TEST_F(VboxVmRegistrationTest, StaleVmHoldingTheDiskIsDeregisteredByUuid) {
    write_file("slot/vm_image.vdi", "disk");
    create_vm("velto_old");
    attach_disk("velto_old", "vm_image.vdi");
    std::string uuid = uuid_of("velto_old");
    ASSERT_FALSE(uuid.empty());

    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.remove_stale_vm(), 0); });
    EXPECT_EQ(vm.vm_identifier, uuid);
    EXPECT_FALSE(known("velto_old"));
    EXPECT_EQ(read_file("slot/vm_image.vdi"), "disk");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Deregistering VM. (" + uuid + ", slot#4)");
    std::string text = replay();
    EXPECT_EQ(text.find(line("showhdinfo \"" + slot + "/vm_image.vdi\" ")), 0u) << text;
    EXPECT_NE(text.find(line("unregistervm \"" + uuid + "\" --delete ")), std::string::npos)
        << text;
    EXPECT_NE(text.find(line("closemedium disk \"" + slot + "/vm_image.vdi\" ")), std::string::npos)
        << text;
}

// A saved VM refuses to lose its controllers, and deleting it would delete
// the disk still attached: its saved state goes first, and when the disk
// still cannot be detached the VM is forgotten without its files.
TEST_F(VboxVmRegistrationTest, SavedStaleVmLeavesTheDiskInPlace) {
    struct CASE {
        const char* name;
        std::string faults;
        bool detached;
    } cases[] = {
        {"discarded", "", true},
        {"discard refused",
         "on discardstate do error VBOX_E_INVALID_VM_STATE 0x80bb0002 Cannot discard\n", false},
    };
    for (const CASE& c : cases) {
        write_file("slot/vm_image.vdi", "disk");
        create_vm("velto_old");
        attach_disk("velto_old", "vm_image.vdi");
        std::string uuid = uuid_of("velto_old");
        ASSERT_EQ(sim_run("startvm velto_old --type headless"), 0);
        ASSERT_TRUE(wait_for_sim_vm_state("velto_old", "running"));
        ASSERT_EQ(sim_run("controlvm velto_old savestate"), 0);
        ASSERT_EQ(sim_vm_state("velto_old"), "saved");
        set_faults(c.faults);
        forget_replay();

        TEXTS lines = log_texts([&] { EXPECT_EQ(vm.remove_stale_vm(), 0); });
        EXPECT_EQ(read_file("slot/vm_image.vdi"), "disk") << c.name;
        EXPECT_FALSE(known("velto_old")) << c.name;
        std::string text = replay();
        EXPECT_NE(text.find(line("discardstate \"" + uuid + "\" ")), std::string::npos) << text;
        std::string unregister = c.detached ? "--delete " : "";
        EXPECT_NE(text.find(line("unregistervm \"" + uuid + "\" " + unregister)), std::string::npos)
            << c.name << "\n"
            << text;
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "VM still holds files of this slot: they are kept."),
                  c.detached ? 0 : 1)
            << c.name;
        EXPECT_EQ(lines.front(), "Deregistering VM. (" + uuid + ", slot#4)");
        EXPECT_EQ(lines[1], "Discarding saved state of VM. (state = 'saved')");
    }
}

// In contextualization with a cache disk the slot has no image: the cache
// disk's user is the stale VM.
TEST_F(VboxVmRegistrationTest, CacheDiskLayoutGoesStraightToTheCacheDisk) {
    write_file("slot/vm_cache.vdi", "cache");
    vm.enable_isocontextualization = true;
    vm.enable_cache_disk = true;
    create_vm("velto_old");
    attach_disk("velto_old", "vm_cache.vdi");
    std::string uuid = uuid_of("velto_old");
    ASSERT_TRUE(vm.is_disk_registered());
    forget_replay();

    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.remove_stale_vm(), 0); });
    EXPECT_EQ(vm.vm_identifier, uuid);
    EXPECT_FALSE(known("velto_old"));
    EXPECT_EQ(read_file("slot/vm_cache.vdi"), "cache");
    std::string text = replay();
    EXPECT_EQ(text.find(line("showhdinfo \"" + slot + "/vm_cache.vdi\" ")), 0u) << text;
    EXPECT_EQ(text.find("vm_image.vdi"), std::string::npos) << text;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Deregistering VM. (" + uuid + ", slot#4)");

    // No VM holds it: nothing to remove.
    forget_replay();
    EXPECT_EQ(vm.remove_stale_vm(), 0);
    EXPECT_EQ(replay(), line("showhdinfo \"" + slot + "/vm_cache.vdi\" "));
}

// Every snapshot goes first, the current one included, bottom up by UUID.
TEST_F(VboxVmRegistrationTest, DeregisterDeletesEverySnapshotFirst) {
    create_vm("velto_test");
    std::string older = take("velto_test", "velto_10");
    std::string current = take("velto_test", "velto_20");
    ASSERT_FALSE(older.empty() || current.empty());
    // The VM stays registered, to be looked at afterwards.
    set_faults("on unregistervm do silent\n");
    forget_replay();
    log_texts([&] { EXPECT_EQ(vm.deregister_vm(false), 0); });
    std::string head = line("showvminfo \"velto_test\" --machinereadable ") +
                       line("snapshot \"velto_test\" list ") +
                       line("snapshot \"velto_test\" delete \"" + current + "\" ") +
                       line("snapshot \"velto_test\" delete \"" + older + "\" ");
    std::string text = replay();
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    std::string list = sim("snapshot velto_test list");
    EXPECT_NE(list.find("does not have any snapshots"), std::string::npos) << list;
}

// Everything after the snapshots, in its fixed order; "--delete " on every
// closemedium only with delete_media.
TEST_F(VboxVmRegistrationTest, DeregisterKeepsOrDeletesTheMedia) {
    struct CASE {
        bool delete_media;
        const char* option;
    } cases[] = {{false, ""}, {true, "--delete "}};
    for (const CASE& c : cases) {
        write_file("slot/vm_image.vdi", "disk");
        write_file("slot/vm_floppy_4.img", std::string(28672, '\0'));
        create_vm("velto_test");
        attach_disk("velto_test", "vm_image.vdi");
        vm.enable_floppyio = true;
        forget_replay();

        TEXTS lines = log_texts([&] { EXPECT_EQ(vm.deregister_vm(c.delete_media), 0); });
        EXPECT_EQ(lines,
                  (TEXTS{"Deregistering VM. (velto_test, slot#4)",
                         "Removing network bandwidth throttle group from VM.",
                         "Removing storage controller(s) from VM.", "Removing VM from VirtualBox.",
                         "Removing virtual disk drive from VirtualBox.",
                         "Removing virtual floppy disk from VirtualBox."}));
        std::string text = replay();
        std::string tail =
            line("modifyvm \"velto_test\" --nicbandwidthgroup1 none ") +
            line("bandwidthctl \"velto_test\" remove \"velto_test_net\" ") +
            line("storagectl \"velto_test\" --name \"Hard Disk Controller\" --remove ") +
            line("storagectl \"velto_test\" --name \"Floppy Controller\" --remove ") +
            // Kept media are only deleted with the VM once it holds none.
            (c.delete_media ? "" : line("showvminfo \"velto_test\" --machinereadable ")) +
            line("unregistervm \"velto_test\" --delete ") +
            line("closemedium disk \"" + slot + "/vm_image.vdi\" " + c.option) +
            line("closemedium floppy \"" + slot + "/vm_floppy_4.img\" " + c.option);
        ASSERT_GE(text.size(), tail.size());
        // The snapshot walk comes first; its commands are its own business.
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        EXPECT_FALSE(known("velto_test"));
        EXPECT_EQ(access("vm_image.vdi", F_OK) == 0, !c.delete_media);
    }
}

// The adapter of a VM tessaron made is in the group, which VirtualBox would
// not remove while it is.
TEST_F(VboxVmRegistrationTest, DeregisterTakesTheAdapterOutOfTheGroupBeforeRemovingIt) {
    create_vm("velto_test");
    sim("bandwidthctl velto_test add velto_test_net --type network --limit 1024G");
    std::string out = sim("modifyvm velto_test --nicbandwidthgroup1 velto_test_net");
    ASSERT_EQ(out.find("(0x"), std::string::npos) << out;
    // The VM stays registered, to be looked at afterwards.
    set_faults("on unregistervm do silent\n");
    log_texts([&] { EXPECT_EQ(vm.deregister_vm(false), 0); });
    EXPECT_EQ(sim("bandwidthctl velto_test list"), "");
}

TEST_F(VboxVmRegistrationTest, DeregisterInContextualizationModeAndOnOldVersions) {
    write_file("slot/vm_isocontext.iso", "iso");
    write_file("slot/vm_cache.vdi", "cache");
    create_vm("velto_test");
    vm.enable_isocontextualization = true;
    vm.enable_cache_disk = true;
    vm.version_text = vbox_version_text("4.2.0r80737");
    set_faults("version 4.2.0r80737\n");

    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.deregister_vm(true), 0); });
    EXPECT_EQ(
        lines,
        (TEXTS{"Deregistering VM. (velto_test, slot#4)", "Removing storage controller(s) from VM.",
               "Removing VM from VirtualBox.", "Removing virtual ISO 9660 disk from VirtualBox.",
               "Removing virtual cache disk from VirtualBox."}));
    std::string text = replay();
    std::string tail = line("storagectl \"velto_test\" --name \"Hard Disk Controller\" --remove ") +
                       line("unregistervm \"velto_test\" --delete ") +
                       line("closemedium dvd \"" + slot + "/vm_isocontext.iso\" --delete ") +
                       line("closemedium disk \"" + slot + "/vm_cache.vdi\" --delete ");
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.find("bandwidthctl"), std::string::npos);
    EXPECT_NE(access("vm_isocontext.iso", F_OK), 0);
    EXPECT_NE(access("vm_cache.vdi", F_OK), 0);
}

}  // namespace
