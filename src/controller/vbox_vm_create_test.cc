// VM creation against vbox-sim: the whole sequence of command lines (the
// replay file) for each job configuration, the log of creation, and what
// creation leaves in the controller (free ports, the floppy image).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <ostream>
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
using VM = vboxmanage::VBOX_VM;

// Every command's start, as the replay file shows it.
std::string line(const std::string& pieces) {
    // The expected texts are compared with the replay file byte for byte, so spaces count:
    // modifyvm("--usb off ") ends in a space and then the newline, because the command builder
    // leaves that space too. Dropping it here fails the comparison.
    return "VBoxManage -q " + pieces + "\n";
}
std::string modifyvm(const std::string& options) {
    return line("modifyvm \"velto_test\" " + options);
}
// Fits the hard-disk controller only. The floppy case spells out its own storageattach line, since
// that one names "Floppy Controller".
std::string attach(const std::string& options) {
    return line("storageattach \"velto_test\" --storagectl \"Hard Disk Controller\" " + options);
}

// Steps 1 to 6 for the job of the fixture.
std::string machine(const std::string& os = "Linux26", const std::string& cpus = "2") {
    // "<slot>" stays in the text until expand() fills it in, because the slot directory is known
    // only once a test runs. The parameters cover what the cases vary: the guest type and the CPU
    // count.
    return line("createvm --name \"velto_test\" --basefolder \"<slot>\" --ostype \"" + os +
                "\" --register") +
           modifyvm("--description \"standalone\" ") + modifyvm("--memory 512 ") +
           modifyvm("--cpus " + cpus + " ") + modifyvm("--acpi on --ioapic on ") +
           modifyvm("--boot1 disk --boot2 dvd --boot3 none --boot4 none ");
}
// These strings are built at program start in the order they are defined here, so a constant must
// stand below the ones it is made of: kPlain needs kNat, kDevices, kIde, kDisk and kGroup, and
// kCases copies from them in turn. Moving one further down would join a string that is still
// empty.
const std::string kNat = modifyvm("--nic1 nat --natdnsproxy1 on --cableconnected1 off ");
// Sent as a separate command after the adapter is set up, although kNat already leaves the cable
// off. Cases with a network expect kCableOn in the same place.
const std::string kCableOff = modifyvm("--cableconnected1 off ");
const std::string kCableOn = modifyvm("--cableconnected1 on ");
// One command per device, in this fixed order. They come before any storage command, so a case
// that fails on storage still expects all of them.
const std::string kDevices = modifyvm("--usb off ") + modifyvm("--uart1 off --uart2 off ") +
                             modifyvm("--lpt1 off --lpt2 off ") + modifyvm("--audio none ") +
                             modifyvm("--clipboard disabled ") +
                             modifyvm("--draganddrop disabled ");
// Expected between kDevices and the controller, and only where acceleration is switched off. Where
// it stays on no command is sent, which is why kPlain has no such line.
const std::string kHwvirtOff = modifyvm("--hwvirtex off ");
// An IDE controller gets neither "--hostiocache off" nor a port count: add_controllers() adds the
// first for SATA, SCSI and SAS and the second for SATA alone.
const std::string kIde = line(
    "storagectl \"velto_test\" --name \"Hard Disk Controller\" --add \"ide\" --controller "
    "\"PIIX4\" ");
// Takes the whole option, not just the number, because its name depends on the VirtualBox version.
// Three ports are needed for ISO, cache disk and Guest Additions. The option comes last and has no
// space after it, unlike the other storagectl lines.
std::string sata(const char* port_count) {
    return line(
        "storagectl \"velto_test\" --name \"Hard Disk Controller\" --add \"sata\" --controller "
        "\"IntelAHCI\" --hostiocache off " +
        std::string(port_count));
}
const std::string kDisk =
    attach("--port 0 --device 0 --type hdd --setuuid \"\" --medium \"<slot>/vm_image.vdi\" ") +
    attach("--port 1 --device 0 --type dvddrive --medium \"<gaiso>\" ");
// Guest Additions take port 2 even without a cache disk, leaving port 1 empty, so the layout does
// not shift with that option.
const std::string kIso =
    attach("--port 0 --device 0 --type dvddrive --medium \"<slot>/vm_isocontext.iso\" ") +
    attach("--port 2 --device 0 --type dvddrive --medium \"<gaiso>\" ");
// Goes after kIso although its port number is lower: attach_media() attaches the ISO, then the
// Guest Additions, and the cache disk last.
const std::string kCache =
    attach("--port 1 --device 0 --type hdd --setuuid \"\" --medium \"<slot>/vm_cache.vdi\" ");
// The group, then the first adapter put into it.
const std::string kGroup =
    line("bandwidthctl \"velto_test\" add \"velto_test_net\" --type network --limit 1024G ") +
    modifyvm("--nicbandwidthgroup1 \"velto_test_net\" ");
// The usual machine: NAT, no network, disk image on IDE, VirtualBox 7.0.
const std::string kPlain = machine() + kNat + kCableOff + kDevices + kIde + kDisk + kGroup;

// One row of the table. The last two fields have defaults, so a row that expects success and needs
// no further look ends after the expected text. A null job or check is skipped by the test body.
struct CREATE_CASE {
    const char* name;
    std::function<void(VM&)> job;  // changes to the fixture's job
    // Empty leaves the simulator as the fixture set it up. A row for another release names the
    // version twice, here for the simulator and in version_text for the VM object, and the two
    // must agree.
    std::string faults;            // the stand-in's host (version first)
    std::string expected;          // the replay file; <slot>, <gaiso>, <pf>, <rdp> filled in
    int result = 0;
    std::function<void(VM&)> check = nullptr;  // more to look at afterwards
};

// gtest names the case by its name, not by its bytes.
void PrintTo(const CREATE_CASE& c, std::ostream* os) {
    *os << c.name;
}

// The host's processor features as the client reports them.
void set_features(const char* features) {
    // This data lives outside the VM object, so a change made by one case would outlast it.
    // SetUp() therefore writes the features, the release and the disabled flag again before each
    // test; a case that changes another field needs it reset there as well.
    APP_INIT_DATA& aid = runtime_init_data();
    // A text longer than the field is cut to fit and still ends with a null.
    snprintf(aid.host_info.p_features, sizeof(aid.host_info.p_features), "%s", features);
}

// The search goes on behind the inserted text, so a replacement that contains the tag is not
// replaced again. With "a<x>b" and "12" the tag is found at 1, the text becomes "a12b" and the
// search resumes at 3. The tag must not be empty, since an empty one matches at each position and
// the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

class VboxVmCreateTest : public VboxSimTest {
  protected:
    void SetUp() override {
        VboxSimTest::SetUp();
        APP_INIT_DATA& aid = runtime_init_data();
        // Shows up in the first log line of creation as "slot#3".
        aid.slot = 3;
        aid.major_version = 7;
        aid.minor_version = 2;
        // A release at which one CPU does not cost the VM its acceleration. The one-CPU cases
        // lower it to 17, where acceleration is kept, and to 16, where it is switched off.
        aid.release = 20;
        aid.vm_extensions_disabled = false;
        // Has "vmx" and lacks "hypervisor", which together with the cleared flag above keeps
        // acceleration on. Cases that want it off replace the whole text.
        set_features("fpu vme de pse tsc msr pae vmx sse2");

        // The media of both layouts are made here, so a case changes layout by setting flags
        // alone. The floppy image is left out because attach_floppy() has to create it.
        write_file("slot/vm_image.vdi", "disk");
        write_file("slot/vm_isocontext.iso", "iso");
        write_file("slot/vm_cache.vdi", "cache");
        write_file("home/VBoxGuestAdditions.iso", "additions");
        ASSERT_EQ(mkdir(path("slot/shared").c_str(), 0700), 0);
        set_job(vm);
    }

    // The job as the driver sets it up in standalone mode.
    void set_job(VM& job) {
        // Sets no controller type or model, so the VM's defaults apply; kIde shows them to be
        // "ide" and "PIIX4". Kept apart from SetUp() because one test below fills several VM
        // objects with the same job.
        job.vm_base_name = "velto_test";
        job.vm_description = "standalone";
        job.vm_cpu_count = "2";
        job.os_name = "Linux26";
        // The fraction is deliberate: the command must say "--memory 512" and the log "512MB", so
        // the size is cut and not rounded to 513.
        job.memory_size_mb = 512.7;
        job.image_file_name = "vm_image.vdi";
        job.iso_file_name = "vm_isocontext.iso";
        job.cache_disk_file_name = "vm_cache.vdi";
        job.floppy_file_name = "vm_floppy_3.img";
        job.guest_additions_iso = home + "/VBoxGuestAdditions.iso";
        // Newer than 4.3.0, so the plain cases get the bandwidth group and "--portcount", and
        // older than 7.2.6, so the extension pack can still provide the remote desktop.
        job.version_text = vbox_version_text("7.0.14r161095");
    }

    // Call it after create_vm(): the two ports are chosen during creation and read from the
    // fixture's vm. Filling them in from there also proves that the port in the command is the one
    // the VM object holds for the client.
    std::string expand(const std::string& text) const {
        std::string s = replace_all(text, "<slot>", slot);
        s = replace_all(s, "<gaiso>", vm.guest_additions_iso);
        s = replace_all(s, "<pf>", std::to_string(vm.pf_host_port));
        return replace_all(s, "<rdp>", std::to_string(vm.remote_desktop_port));
    }

    VM vm;
};

// Built on the fixture, so each row runs with its own SetUp() and its own VM object and does not
// see what another row left behind.
class VboxVmCreateSequenceTest : public VboxVmCreateTest,
                                 public testing::WithParamInterface<CREATE_CASE> {};

TEST_P(VboxVmCreateSequenceTest, RunsTheCommandsOfTheJob) {
    const CREATE_CASE& c = GetParam();
    // The simulator's behaviour and the job are both settled before creation starts.
    if (!c.faults.empty()) set_faults(c.faults);
    if (c.job) c.job(vm);
    // EXPECT rather than ASSERT, so that a wrong return code still lets the replay comparison run
    // and show where the sequence went astray. The log lines are dropped here; the tests further
    // down look at them.
    log_texts([&] { EXPECT_EQ(vm.create_vm(), c.result); });
    // Compares the whole file, so a surplus command, a missing one or a changed order fails as
    // well as a wrong option.
    EXPECT_EQ(read_file("slot/vbox_replay.txt"), expand(c.expected));
    if (c.check) c.check(vm);
}

// Sets the flag only. The change of controller from PIIX4 to SATA has to come from creation
// itself.
void contextualization(VM& vm) {
    vm.enable_isocontextualization = true;
}

// Leaves out pf_host_port, so add_port_forwards() must pick a free one. The second rule covers two
// ports, 6000 to 7000 and 6001 to 7001, and is remote, so its host address is empty in the rule
// text. With the first rule and the web application's that makes four.
const char* const kJobWithPortForwards =
    "<vbox_job>\n"
    "  <enable_network/>\n"
    "  <pf_guest_port>80</pf_guest_port>\n"
    "  <port_forward><host_port>5000</host_port><guest_port>22</guest_port></port_forward>\n"
    "  <port_forward><host_port>6000</host_port><guest_port>7000</guest_port>"
    "<is_remote/><nports>2</nports></port_forward>\n"
    "</vbox_job>\n";

const CREATE_CASE kCases[] = {
    {"DiskImage", nullptr, "", kPlain},
    {"ContextualizationSwitchesPiix4ToSata", contextualization, "",
     machine() + kNat + kCableOff + kDevices + sata("--portcount 3") + kIso + kGroup, 0,
     [](VM& vm) {
         // Creation writes the switch back into the VM's own fields and does not merely use other
         // values in the command.
         EXPECT_EQ(vm.vm_disk_controller_type, "sata");
         EXPECT_EQ(vm.vm_disk_controller_model, "IntelAHCI");
     }},
    {"ContextualizationWithCacheDisk",
     [](VM& vm) {
         vm.enable_isocontextualization = true;
         vm.enable_cache_disk = true;
     },
     "", machine() + kNat + kCableOff + kDevices + sata("--portcount 3") + kIso + kCache + kGroup},
    // Only "PIIX4" exactly is switched; the IDE controller then has no port
    // 2 for the Guest Additions, and creation fails there (after retries).
    {"ContextualizationKeepsLowerCasePiix4",
     [](VM& vm) {
         vm.enable_isocontextualization = true;
         vm.vm_disk_controller_model = "piix4";
     },
     "",
     machine() + kNat + kCableOff + kDevices +
         line("storagectl \"velto_test\" --name \"Hard Disk Controller\" --add \"ide\" "
              "--controller \"piix4\" ") +
         attach("--port 0 --device 0 --type dvddrive --medium \"<slot>/vm_isocontext.iso\" ") +
         [] {
             std::string s;
             // Six runs in all: a failing storage command is repeated before its code is returned,
             // as with the disk in AbortingAndIgnoredFailures. Nothing follows, so the expected
             // text has no kGroup.
             for (int i = 0; i < 6; i++) {
                 s += attach("--port 2 --device 0 --type dvddrive --medium \"<gaiso>\" ");
             }
             return s;
         }(),
     static_cast<int>(0x80070057u)},
    {"ScsiControllerGetsNoPortCount",
     [](VM& vm) {
         // SCSI shares "--hostiocache off" with SATA but gets no port count. The disk layout stays
         // that of kDisk, since the ports do not depend on the controller type.
         vm.vm_disk_controller_type = "scsi";
         vm.vm_disk_controller_model = "LsiLogic";
     },
     "",
     machine() + kNat + kCableOff + kDevices +
         line("storagectl \"velto_test\" --name \"Hard Disk Controller\" --add \"scsi\" "
              "--controller \"LsiLogic\" --hostiocache off ") +
         kDisk + kGroup},
    {"Floppy", [](VM& vm) { vm.enable_floppyio = true; }, "",
     machine() + kNat + kCableOff + kDevices + kIde +
         line("storagectl \"velto_test\" --name \"Floppy Controller\" --add floppy ") + kDisk +
         line("storageattach \"velto_test\" --storagectl \"Floppy Controller\" --port 0 --device "
              "0 --medium \"<slot>/vm_floppy_3.img\" ") +
         kGroup,
     0,
     [](VM& vm) {
         // The relative name works because the slot is the working directory, the same one the
         // image was created in.
         struct stat st;
         ASSERT_EQ(stat("vm_floppy_3.img", &st), 0);
         EXPECT_EQ(st.st_size, 28672);
         // The mask strips the file type bits. Only the owner may read or write the image.
         EXPECT_EQ(st.st_mode & 0777, 0600u);
         // Must come before the next line, which would otherwise dereference a null pointer.
         ASSERT_TRUE(vm.floppy);
         EXPECT_TRUE(vm.floppy->ready());
     }},
    {"BridgedWithNetwork",
     [](VM& vm) {
         // The interface is not given by the job: creation asks for the list of bridged interfaces
         // between the two modifyvm commands and takes "eth0" from the simulator's answer. With
         // "bridgedifs none" the name is empty and creation still goes on.
         vm.network_bridged_mode = true;
         vm.enable_network = true;
     },
     "",
     machine() + modifyvm("--nic1 bridged --cableconnected1 off ") + line("list bridgedifs") +
         modifyvm("--bridgeadapter1 \"eth0\" ") + kCableOn + kDevices + kIde + kDisk + kGroup},
    {"BridgedWithoutInterface", [](VM& vm) { vm.network_bridged_mode = true; }, "bridgedifs none\n",
     machine() + modifyvm("--nic1 bridged --cableconnected1 off ") + line("list bridgedifs") +
         modifyvm("--bridgeadapter1 \"\" ") + kCableOff + kDevices + kIde + kDisk + kGroup},
    // Job rules (the second one expanded to two), then the web application's
    // rule on a free port.
    {"PortForwards",
     [](VM& vm) {
         // The rules come from a job file instead of being pushed by hand, so the expansion of
         // nports is exercised together with creation.
         FILE* f = fopen("vbox_job.xml", "w");
         ASSERT_NE(f, nullptr);
         fputs(kJobWithPortForwards, f);
         fclose(f);
         ASSERT_EQ(vm.parse(), 0);
     },
     "",
     machine() + kNat + kCableOn + kDevices + kIde + kDisk + kGroup +
         modifyvm("--natpf1 \",tcp,127.0.0.1,5000,,22\" ") +
         modifyvm("--natpf1 \",tcp,,6000,,7000\" ") + modifyvm("--natpf1 \",tcp,,6001,,7001\" ") +
         modifyvm("--natpf1 \",tcp,127.0.0.1,<pf>,,80\" "),
     0,
     [](VM& vm) {
         EXPECT_GT(vm.pf_host_port, 0);
         // Fatal on purpose: with fewer than four rules the index 3 below would run past the end.
         ASSERT_EQ(vm.port_forwards.size(), 4u);
         EXPECT_EQ(vm.port_forwards[3].host_port, vm.pf_host_port);
         EXPECT_EQ(vm.port_forwards[3].guest_port, 80);
         EXPECT_FALSE(vm.port_forwards[3].is_remote);
     }},
    {"PortForwardOnTheJobsHostPort",
     [](VM& vm) {
         // With both ports given, add_port_forwards() keeps 8080 and asks for no free port, so the
         // expected line can hold the number itself.
         vm.enable_network = true;
         vm.pf_guest_port = 80;
         vm.pf_host_port = 8080;
     },
     "",
     machine() + kNat + kCableOn + kDevices + kIde + kDisk + kGroup +
         modifyvm("--natpf1 \",tcp,127.0.0.1,8080,,80\" "),
     0, [](VM& vm) { EXPECT_EQ(vm.pf_host_port, 8080); }},
    {"NoPortForwardsWithoutNetwork",
     [](VM& vm) {
         // Both kinds of rule are set while the network stays off. Had add_port_forwards() run, it
         // would have picked a host port and pushed a second rule; the 0 and the size of 1 checked
         // below show that it did not.
         VBOX_PORT_FORWARD rule;
         rule.host_port = 5000;
         rule.guest_port = 22;
         vm.port_forwards.push_back(rule);
         vm.pf_guest_port = 80;
     },
     "", kPlain, 0,
     [](VM& vm) {
         EXPECT_EQ(vm.pf_host_port, 0);
         EXPECT_EQ(vm.port_forwards.size(), 1u);
     }},
    // The server listens on the loopback address only.
    {"RemoteDesktop",
     [](VM& vm) {
         vm.enable_remotedesktop = true;
         // A port left from before, as a checkpoint might hold. Creation must replace it with a
         // fresh one.
         vm.remote_desktop_port = 1234;
     },
     "",
     kPlain + line("list extpacks") +
         modifyvm("--vrde on --vrdeextpack default --vrdeauthlibrary default --vrdeauthtype null "
                  "--vrdeport <rdp> --vrdeaddress 127.0.0.1 "),
     0,
     [](VM& vm) {
         EXPECT_GT(vm.remote_desktop_port, 0);
         EXPECT_NE(vm.remote_desktop_port, 1234);
     }},
    {"RemoteDesktopWithoutExtensionPack",
     [](VM& vm) {
         vm.enable_remotedesktop = true;
         // Without the pack enable_remote_desktop() returns 0 before it picks a port, so this
         // value must survive and creation still succeeds.
         vm.remote_desktop_port = 1234;
     },
     "extpacks none\n", kPlain + line("list extpacks"), 0,
     [](VM& vm) { EXPECT_EQ(vm.remote_desktop_port, 1234); }},
    {"SharedFolder", [](VM& vm) { vm.enable_shared_directory = true; }, "",
     kPlain +
         line("sharedfolder add \"velto_test\" --name \"shared\" --hostpath \"<slot>/shared\"")},
    // Bandwidth groups came after 4.2.0, "--portcount" after 4.3.0.
    {"Version4_2_0",
     [](VM& vm) {
         // The version checks are strict. 4.2.0 is not newer than 4.2.0, so no bandwidth group is
         // expected, and not newer than 4.3.0, so the port count has its old name.
         vm.enable_isocontextualization = true;
         vm.version_text = vbox_version_text("4.2.0r80737");
     },
     "version 4.2.0r80737\n",
     machine() + kNat + kCableOff + kDevices + sata("--sataportcount 3") + kIso},
    {"Version4_3_0",
     [](VM& vm) {
         // Lies between the two limits: newer than 4.2.0, so the group is expected, but not newer
         // than 4.3.0 itself, so "--sataportcount" remains.
         vm.enable_isocontextualization = true;
         vm.version_text = vbox_version_text("4.3.0r89960");
     },
     "version 4.3.0r89960\n",
     machine() + kNat + kCableOff + kDevices + sata("--sataportcount 3") + kIso + kGroup},
    {"Version4_3_12",
     [](VM& vm) {
         vm.enable_isocontextualization = true;
         vm.version_text = vbox_version_text("4.3.12r93733");
     },
     "version 4.3.12r93733\n",
     machine() + kNat + kCableOff + kDevices + sata("--portcount 3") + kIso + kGroup},
    // Hardware acceleration (the log lines are in hardware_acceleration_test).
    {"AccelerationOffWithoutVmxOrSvm", [](VM&) { set_features("fpu sse2 lm"); }, "",
     machine() + kNat + kCableOff + kDevices + kHwvirtOff + kIde + kDisk + kGroup},
    {"AccelerationOffUnderHypervisor", [](VM&) { set_features("fpu vmx hypervisor"); }, "",
     machine() + kNat + kCableOff + kDevices + kHwvirtOff + kIde + kDisk + kGroup},
    {"AccelerationOffAfterAFailureReported",
     [](VM&) {
         // Features and CPU count would allow acceleration here; the flag alone has to switch it
         // off.
         runtime_init_data().release = 17;
         runtime_init_data().vm_extensions_disabled = true;
     },
     "", machine() + kNat + kCableOff + kDevices + kHwvirtOff + kIde + kDisk + kGroup},
    {"AccelerationKeptOnOneCpuUnderANewClient",
     [](VM& vm) {
         runtime_init_data().release = 17;
         vm.vm_cpu_count = "1";
     },
     "", machine("Linux26", "1") + kNat + kCableOff + kDevices + kIde + kDisk + kGroup},
    {"AccelerationOffOnOneCpuUnderClient7_2_16",
     [](VM& vm) {
         runtime_init_data().release = 16;
         vm.vm_cpu_count = "1";
     },
     "",
     machine("Linux26", "1") + kNat + kCableOff + kDevices + kHwvirtOff + kIde + kDisk + kGroup},
    // Steps 1 to 14 stay applied; no storage is added.
    {"SixtyFourBitGuestWithoutAcceleration",
     [](VM& vm) {
         // A 64-bit guest needs acceleration, so creation returns -178 without even sending the
         // "--hwvirtex off" command. The floppy is enabled only to show, by its null pointer
         // afterwards, that the storage step was not reached.
         set_features("fpu sse2");
         vm.os_name = "Linux26_64";
         vm.enable_floppyio = true;
     },
     "", machine("Linux26_64") + kNat + kCableOff + kDevices, -178,
     [](VM& vm) { EXPECT_FALSE(vm.floppy); }},
};

// The row's name becomes part of the test's name, so it must be unique in the table and consist of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Jobs, VboxVmCreateSequenceTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CREATE_CASE>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(VboxVmCreateTest, LogsEachStepBeforeItsCommand) {
    vm.enable_floppyio = true;
    vm.enable_shared_directory = true;
    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.create_vm(), 0); });
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(lines, (TEXTS{
                         "Create VM. (velto_test, slot#3)",
                         "Setting Memory Size for VM. (512MB)",
                         "Setting CPU Count for VM. (2)",
                         "Setting Chipset Options for VM.",
                         "Setting Boot Options for VM.",
                         "Setting Network Configuration for NAT.",
                         "Disabling VM Network Access.",
                         "Disabling USB Support for VM.",
                         "Disabling COM Port Support for VM.",
                         "Disabling LPT Port Support for VM.",
                         "Disabling Audio Support for VM.",
                         "Disabling Clipboard Support for VM.",
                         "Disabling Drag and Drop Support for VM.",
                         "Adding storage controller(s) to VM.",
                         "Adding virtual disk drive to VM. (vm_image.vdi)",
                         "Adding VirtualBox Guest Additions to VM.",
                         "Adding virtual floppy disk drive to VM.",
                         "Adding network bandwidth throttle group to VM. (Defaulting to 1024GB)",
                         "Enabling shared directory for VM.",
                     }));
}

TEST_F(VboxVmCreateTest, LogsOfContextualizationPortsAndRemoteDesktop) {
    vm.enable_isocontextualization = true;
    vm.enable_cache_disk = true;
    vm.network_bridged_mode = true;
    vm.enable_network = true;
    vm.pf_guest_port = 80;
    // A fixed port, because a free one would differ from run to run and the forwarding log line is
    // compared literally.
    vm.pf_host_port = 8080;
    vm.enable_remotedesktop = true;
    set_faults("extpacks none\n");
    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.create_vm(), 0); });
    EXPECT_EQ(lines, (TEXTS{
                         "Create VM. (velto_test, slot#3)",
                         "Updating drive controller type and model for desired configuration.",
                         "Setting Memory Size for VM. (512MB)",
                         "Setting CPU Count for VM. (2)",
                         "Setting Chipset Options for VM.",
                         "Setting Boot Options for VM.",
                         "Setting Network Configuration for Bridged Mode.",
                         "Setting Bridged Interface. (eth0)",
                         "Enabling VM Network Access.",
                         "Disabling USB Support for VM.",
                         "Disabling COM Port Support for VM.",
                         "Disabling LPT Port Support for VM.",
                         "Disabling Audio Support for VM.",
                         "Disabling Clipboard Support for VM.",
                         "Disabling Drag and Drop Support for VM.",
                         "Adding storage controller(s) to VM.",
                         "Adding virtual ISO 9660 disk drive to VM. (vm_isocontext.iso)",
                         "Adding VirtualBox Guest Additions to VM.",
                         "Adding virtual cache disk drive to VM. (vm_cache.vdi)",
                         "Adding network bandwidth throttle group to VM. (Defaulting to 1024GB)",
                         "forwarding host port 8080 to guest port 80",
                         "Enabling remote desktop for VM.",
                         "Required extension pack not installed, remote desktop not enabled.",
                     }));
}

TEST_F(VboxVmCreateTest, RemoteDesktopOn7_2_6SaysWhyAndStaysOff) {
    // The pack's module is gone from 7.2.6 on, and a VM set to use it would
    // not start: the remote desktop stays off, whatever the pack.
    struct CASE {
        // The first case leaves the pack installed and the second removes it; both must give the
        // same message, so from 7.2.6 on the pack makes no difference. 7.2.4 is not newer than
        // 7.2.5 and gets the older message.
        const char* version;
        const char* faults;
        const char* log_line;
    } cases[] = {
        {"7.2.6r172322", "version 7.2.6r172322\n",
         "The extension pack of VirtualBox 7.2.6 and later has no remote desktop module, remote "
         "desktop not enabled."},
        {"7.2.6r172322", "version 7.2.6r172322\nextpacks none\n",
         "The extension pack of VirtualBox 7.2.6 and later has no remote desktop module, remote "
         "desktop not enabled."},
        {"7.2.4r170995", "version 7.2.4r170995\nextpacks none\n",
         "Required extension pack not installed, remote desktop not enabled."},
    };
    for (const CASE& c : cases) {
        set_faults(c.faults);
        // A new object per case, since creation changes the VM it runs on. The machine name stays
        // the same, hence the unregistering at the end of the loop.
        VM fresh;
        set_job(fresh);
        fresh.version_text = vbox_version_text(c.version);
        fresh.enable_remotedesktop = true;
        fresh.remote_desktop_port = 1234;
        TEXTS lines = log_texts([&] { EXPECT_EQ(fresh.create_vm(), 0) << c.faults; });
        // Guards the subtraction below: size() is unsigned, and with fewer than two lines size() -
        // 2 would wrap to a huge index.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "Enabling remote desktop for VM.") << c.faults;
        EXPECT_EQ(lines.back(), c.log_line) << c.faults;
        EXPECT_EQ(fresh.remote_desktop_port, 1234) << c.faults;
        EXPECT_EQ(read_file("slot/vbox_replay.txt").find("--vrde"), std::string::npos) << c.faults;
        // Gone with its disk, which the next case gets anew.
        sim_run("unregistervm velto_test --delete");
        write_file("slot/vm_image.vdi", "disk");
    }
}

TEST_F(VboxVmCreateTest, SixtyFourBitGuestWithoutAccelerationFailsWithItsLogLines) {
    // Lacks vmx and svm and names a hypervisor too, so both reasons must be logged before the
    // error; the check does not stop at the first.
    set_features("fpu hypervisor");
    vm.os_name = "Linux26_64";
    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.create_vm(), -178); });
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(TEXTS(lines.end() - 4, lines.end()),
              (TEXTS{"Disabling Drag and Drop Support for VM.",
                     "Hardware acceleration CPU extensions not detected. Disabling VirtualBox "
                     "hardware acceleration support.",
                     "Running under Hypervisor. Disabling VirtualBox hardware acceleration "
                     "support.",
                     "ERROR: Invalid configuration.  VM type requires acceleration but the "
                     "current configuration cannot support it."}));
}

// The user's limit reaches the created VM's adapter: its traffic stays near
// the limit, where the guest alone would send twenty times as much.
TEST_F(VboxVmCreateTest, NetworkLimitHoldsTheTrafficOfTheCreatedVm) {
    vm.enable_network = true;
    // The guest's own rate, about 2,000,000 bytes per second, is far above the limit set below, so
    // an adapter without the limit would be noticed.
    write_file("slot/vbox-sim-guest.txt", "net 2000000 2000000\n");
    ASSERT_EQ(vm.create_vm(), 0);
    ASSERT_EQ(sim_run("startvm velto_test --type headless"), 0);
    // Its destructor powers the VM off even when a fatal assertion leaves the test early, so no
    // running VM is left behind.
    struct POWEROFF {
        ~POWEROFF() { sim_run("controlvm velto_test poweroff"); }
    } poweroff;
    ASSERT_TRUE(wait_for_sim_vm_state("velto_test", "running"));
    log_texts([&] { ASSERT_EQ(vm.set_network_usage(100), 0); });

    double before = 0, after = 0;
    // The VM process takes the new limit at its next update.
    sleep_seconds(0.3);
    ASSERT_EQ(vm.network_bytes_received(before), 0);
    double start = now_seconds();
    sleep_seconds(1.5);
    ASSERT_EQ(vm.network_bytes_received(after), 0);
    // Uses the difference of two readings, so traffic from before the limit took hold does not
    // count, and the measured time, since a sleep may last longer than asked.
    double rate = (after - before) / (now_seconds() - start);
    // Without this a VM with no traffic at all would pass the upper bound.
    EXPECT_GT(rate, 0);
    // The limit of 100 is 102,400 bytes per second. The bound of three times that, 307,200, leaves
    // room for uneven timing and is still far below the guest's unlimited rate.
    EXPECT_LT(rate, 3 * 100 * 1024) << "bytes per second";
}

// A floppy image that cannot be made ends creation before VirtualBox is
// asked to attach it.
TEST_F(VboxVmCreateTest, FloppyImageThatCannotBeMadeGives105) {
    vm.enable_floppyio = true;
    vm.floppy_file_name = "no_such_dir/vm_floppy.img";
    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.create_vm(), -105); });
    // attach_floppy() keeps the object after the failure, so its error code and message can be
    // read here and compared with the log.
    ASSERT_TRUE(vm.floppy);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(TEXTS(lines.end() - 2, lines.end()),
              (TEXTS{"Creating virtual floppy image failed.",
                     "Error Code '" + std::to_string(vm.floppy->error_code) + "' Error Message '" +
                         vm.floppy->error_message + "'"}));
    EXPECT_NE(vm.floppy->error_code, 0);
    std::string replay = read_file("slot/vbox_replay.txt");
    // This text occurs only in the storageattach command for the floppy. The controller itself was
    // added earlier, before any medium, so its storagectl line must be there.
    EXPECT_EQ(replay.find("Floppy Controller\" --port"), std::string::npos) << replay;
    EXPECT_NE(replay.find("--name \"Floppy Controller\" --add floppy "), std::string::npos);
}

// A failing step that matters ends creation with its code; the settings
// that do not matter are passed over.
TEST_F(VboxVmCreateTest, AbortingAndIgnoredFailures) {
    // Three faults: the first two hit settings whose failure is passed over, the third hits the
    // disk and must end creation with its own code. The description fails before the USB setting
    // does, and both lines still appear in the replay.
    set_faults(
        "on modifyvm match \"--usb\" do error E_FAIL 0x80004005 no USB\n"
        "on modifyvm match \"--description\" do error E_FAIL 0x80004005 no description\n"
        "on storageattach match \"--type hdd\" do error VBOX_E_FILE_ERROR 0x80bb0004 bad disk\n");
    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.create_vm(), static_cast<int>(0x80bb0004u)); });
    // The settings that do not matter are tried once, without a word.
    for (const char* item : {"modifyusb", "modifydescription"}) {
        // rfind with position 0 can match only at the start of the text, so this rejects lines
        // that begin with the error prefix for these items.
        for (const std::string& text : lines)
            EXPECT_NE(text.rfind(std::string("Error in ") + item, 0), 0u) << text;
    }
    for (const char* option : {"--usb", "--description"}) {
        int tries = 0;
        for (const SIM_CALL_ARGS& call : calls()) {
            if (std::find(call.args.begin(), call.args.end(), option) != call.args.end()) tries++;
        }
        // Exactly one: 0 would mean the setting was skipped, more would mean it was retried.
        EXPECT_EQ(tries, 1) << option;
    }
    std::string disk =
        attach("--port 0 --device 0 --type hdd --setuuid \"\" --medium \"<slot>/vm_image.vdi\" ");
    // kDisk cannot be used here because it includes the Guest Additions, which are not attached
    // once the disk has failed. The group is absent for the same reason.
    std::string expected = machine() + kNat + kCableOff + kDevices + kIde;
    for (int i = 0; i < 6; i++) expected += disk;
    EXPECT_EQ(read_file("slot/vbox_replay.txt"), expand(expected));
}

}  // namespace
