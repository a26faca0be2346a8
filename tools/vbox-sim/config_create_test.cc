// Creating and configuring a machine as tessaron does, and what showvminfo
// then reports; the texts of an unknown VM and of unknown options.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "registry.h"
#include "sim_test_util.h"

namespace {

// Runs VBoxManage commands one after another against a throwaway home and slot, and checks exit
// status, output and the state that later commands report. Each sim() call is a process of its
// own, so a setting shows up in showvminfo only if the earlier command stored it. Tests usually
// create a machine, change it through ok(), and read it back through info() or, where showvminfo
// is not used, by loading the machine file. Commands meant to fail go straight through sim(),
// since ok() treats failure as a test error.
class ConfigCreateTest : public SimTest {
  protected:
    // Runs a command that must succeed: status 0 and no result code.
    SIM_RESULT ok(const std::vector<std::string>& args) {
        SIM_RESULT r = sim(args);
        // These are EXPECTs, so a failing command is reported and the test goes on with its
        // result. args must not be empty, as args[0] names the command in the message.
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.all;
        // "(0x" is how a Details line shows its result code, so a command that prints a COM error
        // and still exits 0 is caught here too.
        EXPECT_FALSE(contains(r.all, "(0x")) << args[0] << ": " << r.all;
        return r;
    }
    // With slot as base folder the settings file becomes slot/<name>/<name>.vbox, for example
    // slot/velto_test/velto_test.vbox, a path several tests build by hand. No memory size or
    // controller is set, so tests start from the defaults.
    void create(const std::string& name = "velto_test") {
        ok({"createvm", "--name", name, "--basefolder", slot, "--ostype", "Linux26_64",
            "--register"});
    }
    // The exit status is not checked. An unknown machine leaves standard output empty, so an
    // EXPECT_FALSE(contains(info(), ...)) would also hold if the machine were gone; pair it with a
    // positive check.
    std::string info(const std::string& vm = "velto_test") {
        return sim({"showvminfo", vm, "--machinereadable"}).out;
    }
};

TEST_F(ConfigCreateTest, CreatevmPrintsItsTextsAndShowsAPoweredOffVm) {
    SIM_RESULT r = ok({"createvm", "--name", "velto_test", "--basefolder", slot, "--ostype",
                       "Linux26_64", "--register"});
    // The UUID is not known beforehand, so it is cut from the output and put back into the
    // expected text. The comparison below still fixes every other character, and the same UUID
    // must appear in showvminfo.
    std::string uuid = value_after(r.out, "UUID: ", '\n');
    std::string file = slot + "/velto_test/velto_test.vbox";
    EXPECT_EQ(r.out, "Virtual machine 'velto_test' is created and registered.\nUUID: " + uuid +
                         "\nSettings file: '" + file + "'\n");
    EXPECT_EQ(access(file.c_str(), F_OK), 0);
    std::string out = info();
    // The first line has no newline before it, so it is compared by position: name="velto_test" is
    // 17 characters, and the newline makes 18.
    EXPECT_EQ(out.compare(0, 18, "name=\"velto_test\"\n"), 0) << out;
    // The time of the state change differs from run to run, so the match ends after the first two
    // digits of the year.
    EXPECT_TRUE(contains(out, "\nVMState=\"poweroff\"\nVMStateChangeTime=\"20")) << out;
    EXPECT_TRUE(contains(out, "\nUUID=\"" + uuid + "\"\n")) << out;
    EXPECT_TRUE(contains(out, "\nCfgFile=\"" + file + "\"\n")) << out;
    // The short id Linux26_64 given to createvm comes back as its descriptive name.
    EXPECT_TRUE(contains(out, "\nostype=\"Linux 2.6 / 3.x / 4.x (64-bit)\"\n")) << out;

    // Without --register the text drops "and registered", and the machine cannot be found by name
    // afterwards.
    SIM_RESULT unregistered = ok({"createvm", "--name", "velto_free", "--basefolder", slot});
    EXPECT_TRUE(contains(unregistered.out, "Virtual machine 'velto_free' is created.\n"));
    EXPECT_TRUE(contains(sim({"showvminfo", "velto_free"}).all, "VBOX_E_OBJECT_NOT_FOUND"));
}

TEST_F(ConfigCreateTest, CreatevmRefusesAnExistingSettingsFile) {
    create();
    // The same name and base folder lead to the same settings file, so the second createvm has to
    // stop at the file left by create().
    SIM_RESULT r = sim({"createvm", "--name", "velto_test", "--basefolder", slot, "--register"});
    EXPECT_EQ(r.err,
              "VBoxManage: error: Machine settings file '" + slot +
                  "/velto_test/velto_test.vbox' already exists\n"
                  "VBoxManage: error: Details: code VBOX_E_FILE_ERROR (0x80bb0004), component "
                  "MachineWrap, interface IMachine, callee nsISupports\n"
                  "VBoxManage: error: Context: \"CreateMachine(bstrSettingsFile.raw(), "
                  "bstrName.raw(), ComSafeArrayAsInParam(groups), bstrOsTypeId.raw(), "
                  "createFlags.raw(), machine.asOutParam())\" at line 272 of file "
                  "VBoxManageMisc.cpp\n");
    // A refused createvm must not print any of its success lines, so a caller reading standard
    // output finds no UUID.
    EXPECT_TRUE(r.out.empty());
}

// Step 2 of a normal run (image mode with floppy, network, remote desktop and
// a shared folder), then every setting read back from showvminfo.
TEST_F(ConfigCreateTest, TessaronsCreateSequenceSucceedsAndShowvminfoReflectsIt) {
    // The image files have to be there before the steps run, because attaching a medium whose file
    // is missing fails.
    write_file("slot/vm_image.vdi", std::string(8192, 'd'));
    write_file("slot/vm_floppy.img", std::string(28672, '\0'));
    write_file("additions.iso", "iso");
    ASSERT_EQ(mkdir((slot + "/shared").c_str(), 0700), 0);
    const std::string image = slot + "/vm_image.vdi", floppy = slot + "/vm_floppy.img";
    const std::string gaiso = path("additions.iso");
    const std::string vm = "velto_test";
    create();
    // The order matters: a controller is added before storageattach names it, and the bandwidth
    // group before the adapter joins it, since a missing one is an error. The cable is first
    // switched off and then on, so the later value must win. Both port forwarding rules leave
    // their name empty, which makes the simulator build one.
    const std::vector<std::vector<std::string>> steps = {
        {"modifyvm", vm, "--description", "standalone"},
        {"modifyvm", vm, "--memory", "512"},
        {"modifyvm", vm, "--cpus", "2"},
        {"modifyvm", vm, "--acpi", "on", "--ioapic", "on"},
        {"modifyvm", vm, "--boot1", "disk", "--boot2", "dvd", "--boot3", "none", "--boot4", "none"},
        {"modifyvm", vm, "--nic1", "nat", "--natdnsproxy1", "on", "--cableconnected1", "off"},
        {"modifyvm", vm, "--cableconnected1", "on"},
        {"modifyvm", vm, "--usb", "off"},
        {"modifyvm", vm, "--uart1", "off", "--uart2", "off"},
        {"modifyvm", vm, "--lpt1", "off", "--lpt2", "off"},
        {"modifyvm", vm, "--audio", "none"},
        {"modifyvm", vm, "--clipboard", "disabled"},
        {"modifyvm", vm, "--draganddrop", "disabled"},
        {"storagectl", vm, "--name", "Hard Disk Controller", "--add", "sata", "--controller",
         "IntelAHCI", "--hostiocache", "off", "--portcount", "3"},
        {"storagectl", vm, "--name", "Floppy Controller", "--add", "floppy"},
        {"storageattach", vm, "--storagectl", "Hard Disk Controller", "--port", "0", "--device",
         "0", "--type", "hdd", "--setuuid", "", "--medium", image},
        {"storageattach", vm, "--storagectl", "Hard Disk Controller", "--port", "1", "--device",
         "0", "--type", "dvddrive", "--medium", gaiso},
        {"bandwidthctl", vm, "add", vm + "_net", "--type", "network", "--limit", "1024G"},
        {"modifyvm", vm, "--nicbandwidthgroup1", vm + "_net"},
        {"storageattach", vm, "--storagectl", "Floppy Controller", "--port", "0", "--device", "0",
         "--medium", floppy},
        {"modifyvm", vm, "--natpf1", ",tcp,127.0.0.1,5000,,80"},
        {"modifyvm", vm, "--natpf1", ",tcp,,5001,,22"},
        {"modifyvm", vm, "--vrde", "on", "--vrdeextpack", "default", "--vrdeauthlibrary", "default",
         "--vrdeauthtype", "null", "--vrdeport", "5947"},
        {"sharedfolder", "add", vm, "--name", "shared", "--hostpath", slot + "/shared"},
    };
    // ok() checks each step, so a failure is reported against its own command and not only through
    // a missing line in showvminfo.
    for (const auto& step : steps) ok(step);

    std::string out = info();
    EXPECT_EQ(out.compare(0, 18, "name=\"velto_test\"\n"), 0) << out;
    for (const char* line : {"memory=512",
                             "cpus=2",
                             "cpuexecutioncap=100",
                             "acpi=\"on\"",
                             "ioapic=\"on\"",
                             "boot1=\"disk\"",
                             "boot2=\"dvd\"",
                             "boot3=\"none\"",
                             "boot4=\"none\"",
                             "VMState=\"poweroff\"",
                             "storagecontrollername0=\"Hard Disk Controller\"",
                             "storagecontrollertype0=\"IntelAhci\"",
                             "storagecontrollerportcount0=\"3\"",
                             "storagecontrollername1=\"Floppy Controller\"",
                             "storagecontrollertype1=\"I82078\"",
                             "\"Hard Disk Controller-2-0\"=\"none\"",
                             "natnet1=\"nat\"",
                             "cableconnected1=\"on\"",
                             "nic1=\"nat\"",
                             "Forwarding(0)=\"tcp_5000_80,tcp,127.0.0.1,5000,,80\"",
                             "Forwarding(1)=\"tcp_5001_22,tcp,,5001,,22\"",
                             "usb=\"off\"",
                             "uart1=\"off\"",
                             "lpt2=\"off\"",
                             "audio=\"none\"",
                             "clipboard=\"disabled\"",
                             "draganddrop=\"disabled\"",
                             "vrde=\"on\"",
                             "vrdeport=-1",
                             "vrdeports=\"5947\"",
                             "vrdeauthtype=\"null\"",
                             "SharedFolderNameMachineMapping1=\"shared\"",
                             "description=\"standalone\""}) {
        // The newlines on both sides force a whole-line match, so "cpus=2" would not be satisfied
        // by "cpus=20" or by a longer key ending in the same text.
        EXPECT_TRUE(contains(out, std::string("\n") + line + "\n")) << line << " in\n" << out;
    }
    // These values contain the test's own directory, so they are built here instead of standing in
    // the list of literals above.
    EXPECT_TRUE(contains(out, "\nSharedFolderPathMachineMapping1=\"" + slot + "/shared\"\n"))
        << out;
    EXPECT_TRUE(contains(out, "\n\"Hard Disk Controller-0-0\"=\"" + image + "\"\n")) << out;
    EXPECT_TRUE(contains(out, "\n\"Hard Disk Controller-1-0\"=\"" + gaiso + "\"\n")) << out;
    EXPECT_TRUE(contains(out, "\n\"Floppy Controller-0-0\"=\"" + floppy + "\"\n")) << out;
    // The disk's new UUID is the one the media registry has for it.
    std::string disk_uuid = value_after(out, "\"Hard Disk Controller-ImageUUID-0-0\"=\"", '"');
    std::string hd = ok({"showhdinfo", image}).out;
    // The label includes its column padding, so a change in the spacing of showhdinfo breaks this
    // lookup. The image was attached with --setuuid and an empty value, which gives it a new UUID;
    // machine and registry must agree on it.
    EXPECT_EQ(value_after(hd, "UUID:           ", '\n'), disk_uuid);
    // The usage line is checked against the UUID that showvminfo prints for the machine. The
    // newline in front of UUID= ties the lookup to the start of a line.
    EXPECT_TRUE(contains(
        hd, "In use by VMs:  velto_test (UUID: " + value_after(out, "\nUUID=\"", '"') + ")\n"))
        << hd;
    // The limit is shown in the unit it was given in: 1024G stays 1024 Gbytes/sec and is not
    // turned into a larger unit.
    EXPECT_EQ(ok({"bandwidthctl", vm, "list"}).out,
              "Name: 'velto_test_net', Type: Network, Limit: 1024 Gbytes/sec\n");
}

// An adapter joins only a group that exists, and a group an adapter is in
// cannot be removed; "none" or nothing takes the adapter out.
TEST_F(ConfigCreateTest, AdapterJoinsOnlyAnExistingBandwidthGroup) {
    create();
    const std::string file = slot + "/velto_test/velto_test.vbox";
    // Loads the machine file anew on each call, so it sees what the last command wrote. An adapter
    // in no group has an empty name.
    auto group_of_adapter = [&] {
        SIM_MACHINE m;
        EXPECT_EQ(load_machine(file, m), 0);
        return m.nic_bandwidth_group;
    };
    const std::vector<std::string> join = {"modifyvm", "velto_test", "--nicbandwidthgroup1",
                                           "velto_test_net"};
    // The group does not exist yet, so joining fails with status 1, and the check after it makes
    // sure that the name was not stored anyway.
    SIM_RESULT r = sim(join);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "VBoxManage: error: Could not find a bandwidth group named 'velto_test_net'\n"
              "VBoxManage: error: Details: code VBOX_E_OBJECT_NOT_FOUND (0x80bb0001), component "
              "BandwidthControlWrap, interface IBandwidthControl, callee nsISupports\n");
    EXPECT_EQ(group_of_adapter(), "");

    ok({"bandwidthctl", "velto_test", "add", "velto_test_net", "--type", "network", "--limit",
        "1024G"});
    // Each round joins, is refused the removal, and leaves. Joining again in the second round
    // works only because the refused removal left the group in place. Both "none" and the empty
    // value end up stored as an empty name.
    for (const char* leave : {"none", ""}) {
        ok(join);
        EXPECT_EQ(group_of_adapter(), "velto_test_net");
        r = sim({"bandwidthctl", "velto_test", "remove", "velto_test_net"});
        EXPECT_TRUE(contains(r.err, "The bandwidth group 'velto_test_net' is currently in use\n"))
            << r.all;
        EXPECT_TRUE(contains(r.err, "VBOX_E_OBJECT_IN_USE (0x80bb000c)")) << r.all;
        ok({"modifyvm", "velto_test", "--nicbandwidthgroup1", leave});
        EXPECT_EQ(group_of_adapter(), "") << "'" << leave << "'";
    }
    // With the adapter out of the group the same removal succeeds, and the list prints nothing at
    // all for a machine without groups.
    ok({"bandwidthctl", "velto_test", "remove", "velto_test_net"});
    EXPECT_EQ(ok({"bandwidthctl", "velto_test", "list"}).out, "");
}

TEST_F(ConfigCreateTest, AttachWithoutSetuuidKeepsTheRegisteredUuidAndSetuuidRenewsIt) {
    write_file("slot/vm_image.vdi", "disk");
    const std::string image = slot + "/vm_image.vdi";
    // showhdinfo is asked before any machine exists, so this is the UUID the image has
    // independently of an attachment.
    std::string first = value_after(ok({"showhdinfo", image}).out, "UUID:           ", '\n');
    // An empty value here would make the UUID comparisons below prove nothing, so the test stops.
    ASSERT_FALSE(first.empty());
    create();
    ok({"storagectl", "velto_test", "--name", "IDE", "--add", "ide"});
    const std::vector<std::string> attach = {"storageattach", "velto_test", "--storagectl", "IDE",
                                             "--port",        "0",          "--device",     "0",
                                             "--type",        "hdd",        "--medium",     image};
    ok(attach);
    EXPECT_EQ(value_after(info(), "\"IDE-ImageUUID-0-0\"=\"", '"'), first);
    // The attach command is repeated in full with --setuuid added. It goes to the port and device
    // that already hold this image, so attaching over an occupied place must succeed as well.
    std::vector<std::string> renew = attach;
    renew.insert(renew.end(), {"--setuuid", ""});
    ok(renew);
    std::string second = value_after(info(), "\"IDE-ImageUUID-0-0\"=\"", '"');
    EXPECT_NE(second, first);
    // The new UUID has to reach the media registry too, not just the machine's own settings.
    EXPECT_EQ(value_after(ok({"showhdinfo", image}).out, "UUID:           ", '\n'), second);
}

TEST_F(ConfigCreateTest, EmptyDvdDriveAndMissingMedium) {
    create();
    ok({"storagectl", "velto_test", "--name", "IDE", "--add", "ide", "--controller", "PIIX4"});
    // An empty medium with type dvddrive means a drive without a disc. It is reported as
    // "emptydrive", unlike "none", which stands for no device.
    ok({"storageattach", "velto_test", "--storagectl", "IDE", "--port", "1", "--device", "0",
        "--type", "dvddrive", "--medium", ""});
    std::string out = info();
    // The keys read controller, port, device. The text is matched as one block, which fixes the
    // order of the four places, 0-0, 0-1, 1-0 and 1-1, and allows the ejected line only after the
    // empty drive.
    EXPECT_TRUE(
        contains(out,
                 "\n\"IDE-0-0\"=\"none\"\n\"IDE-0-1\"=\"none\"\n\"IDE-1-0\"=\"emptydrive\"\n"
                 "\"IDE-IsEjected-1-0\"=\"off\"\n\"IDE-1-1\"=\"none\"\n"))
        << out;

    SIM_RESULT r = sim({"storageattach", "velto_test", "--storagectl", "IDE", "--port", "0",
                        "--device", "0", "--type", "hdd", "--medium", slot + "/missing.vdi"});
    EXPECT_TRUE(
        contains(r.err, "VBoxManage: error: Could not open the medium '" + slot +
                            "/missing.vdi'.\nVBoxManage: error: VD: error VERR_FILE_NOT_FOUND "
                            "opening image file '" +
                            slot + "/missing.vdi' (VERR_FILE_NOT_FOUND)\n"))
        << r.err;
    // The newline right after IMedium matters: this error carries no ", callee nsISupports",
    // unlike the other COM errors checked here.
    EXPECT_TRUE(contains(r.err,
                         "Details: code NS_ERROR_FAILURE (0x80004005), component MediumWrap, "
                         "interface IMedium\n"))
        << r.err;
    // The failed attach must leave the place empty, with no reference to the missing file.
    EXPECT_TRUE(contains(info(), "\n\"IDE-0-0\"=\"none\"\n"));
}

TEST_F(ConfigCreateTest, StorageControllerErrors) {
    create();
    const std::string vm = "velto_test";
    ok({"storagectl", vm, "--name", "SATA Controller", "--add", "sata"});
    // The name alone decides the clash. Bus and name are the same as in the call before, and the
    // second call must not replace the first controller.
    SIM_RESULT r = sim({"storagectl", vm, "--name", "SATA Controller", "--add", "sata"});
    EXPECT_EQ(r.err,
              "VBoxManage: error: Storage controller named 'SATA Controller' already exists\n"
              "VBoxManage: error: Details: code VBOX_E_OBJECT_IN_USE (0x80bb000c), component "
              "SessionMachine, interface IMachine, callee nsISupports\n"
              "VBoxManage: error: Context: \"AddStorageController(Bstr(pszCtl).raw(), "
              "StorageBus_SATA, ctl.asOutParam())\" at line 1044 of file "
              "VBoxManageStorageController.cpp\n");
    r = sim({"storagectl", vm, "--name", "IDE", "--remove"});
    EXPECT_TRUE(contains(r.err,
                         "VBoxManage: error: Could not find a storage controller named 'IDE'\n"
                         "VBoxManage: error: Details: code VBOX_E_OBJECT_NOT_FOUND (0x80bb0001)"))
        << r.err;
    // A known model on the wrong bus and a port count out of range fail with
    // a code, and the controller is not added.
    EXPECT_TRUE(contains(
        sim({"storagectl", vm, "--name", "HD", "--add", "sata", "--controller", "PIIX4"}).err,
        "(0x80070057)"));
    // 31 is the first value above the allowed range of 1 to 30, so this tests the upper limit
    // itself.
    EXPECT_TRUE(
        contains(sim({"storagectl", vm, "--name", "HD", "--add", "sata", "--portcount", "31"}).err,
                 "Invalid port count: 31 (must be in range [1, 30])"));
    // The quotes keep the search to a controller named exactly HD, as it would appear in
    // storagecontrollername1="HD".
    EXPECT_FALSE(contains(info(), "\"HD\""));
    // --portcount came with 4.3; older hosts know only --sataportcount.
    write_file("home/vbox-sim-faults.txt", "version 4.2.0r80737\n");
    // The same option with a valid count is now an unknown option, so the status is 2 for a syntax
    // error and not 1 for a failed operation. The version stays at 4.2.0 for the rest of this
    // test.
    EXPECT_EQ(sim({"storagectl", vm, "--name", "HD", "--add", "sata", "--portcount", "3"}).status,
              2);
    ok({"storagectl", vm, "--name", "HD", "--add", "sata", "--sataportcount", "3"});
    EXPECT_TRUE(contains(info(), "\nstoragecontrollername1=\"HD\"\n"));
    ok({"storagectl", vm, "--name", "SATA Controller", "--remove"});
    // The number in the key is the position in the list, not a fixed id: once SATA Controller is
    // gone, HD moves from 1 to 0.
    EXPECT_TRUE(contains(info(), "\nstoragecontrollername0=\"HD\"\n"));
}

TEST_F(ConfigCreateTest, EveryMachineCommandReportsAnUnknownVm) {
    write_file("slot/disk.vdi", "d");
    // Apart from the machine name the command lines are well formed, and the disk file exists, so
    // the failed lookup is what gets reported. unregistervm must stay at index 6, because the
    // check at the end of the test picks it by that index.
    const std::vector<std::vector<std::string>> commands = {
        {"showvminfo", "velto_none", "--machinereadable"},
        {"modifyvm", "velto_none", "--memory", "256"},
        {"storagectl", "velto_none", "--name", "IDE", "--add", "ide"},
        {"storageattach", "velto_none", "--storagectl", "IDE", "--port", "0", "--device", "0",
         "--type", "hdd", "--medium", slot + "/disk.vdi"},
        {"sharedfolder", "add", "velto_none", "--name", "shared", "--hostpath", slot},
        {"bandwidthctl", "velto_none", "add", "velto_none_net", "--type", "network", "--limit",
         "1024G"},
        {"unregistervm", "velto_none", "--delete"},
    };
    for (const auto& c : commands) {
        SIM_RESULT r = sim(c);
        EXPECT_EQ(r.status, 1) << c[0];
        EXPECT_TRUE(r.out.empty()) << c[0];
        // The match ends at "FindMachine(" because the remaining Context, with its line and source
        // file, depends on the subcommand.
        EXPECT_TRUE(
            contains(r.err,
                     "VBoxManage: error: Could not find a registered machine named "
                     "'velto_none'\nVBoxManage: error: Details: code VBOX_E_OBJECT_NOT_FOUND "
                     "(0x80bb0001), component VirtualBoxWrap, interface IVirtualBox, callee "
                     "nsISupports\nVBoxManage: error: Context: \"FindMachine("))
            << c[0] << ": " << r.err;
    }
    // A name in UUID form gets a different sentence, "with UUID {...}", without the quotes used
    // around a plain name.
    SIM_RESULT by_uuid = sim({"modifyvm", "{0b8f5a47-2e4a-4c1b-9d0e-6f1a2b3c4d5e}", "--cpus", "1"});
    EXPECT_TRUE(contains(by_uuid.err,
                         "Could not find a registered machine with UUID "
                         "{0b8f5a47-2e4a-4c1b-9d0e-6f1a2b3c4d5e}\n"))
        << by_uuid.err;
    EXPECT_TRUE(
        contains(sim(commands[6]).err,
                 "Context: \"FindMachine(Bstr(VMName).raw(), machine.asOutParam())\" at line "
                 "228 of file VBoxManageMisc.cpp\n"));
}

// A mistake in a command line must show: exit 2, no change made.
TEST_F(ConfigCreateTest, UnknownOptionsAndValuesAreSyntaxErrors) {
    create();
    // Several commands name things that do not exist, such as controller IDE, group g and x.vdi.
    // They must still exit with 2 and not 1, so the command line is checked before anything is
    // looked up. In the third one a valid --memory 256 comes before the misspelt option, which
    // tests that nothing is applied until the whole line has been accepted.
    const std::vector<std::vector<std::string>> commands = {
        {"createvm", "--name", "velto_x", "--basefolder", slot, "--registr"},
        {"showvminfo", "velto_test", "--machine-readable"},
        {"modifyvm", "velto_test", "--memory", "256", "--memroy", "512"},
        {"modifyvm", "velto_test", "--memory"},
        {"storagectl", "velto_test", "--name", "IDE", "--add", "ide", "--bogus", "1"},
        {"storagectl", "velto_test", "--name", "IDE", "--add", "nvme0"},
        {"storageattach", "velto_test", "--storagectl", "IDE", "--port", "0", "--device", "0",
         "--type", "disk", "--medium", "none"},
        {"sharedfolder", "add", "velto_test", "--name", "s", "--hostpath", slot, "--writable"},
        {"sharedfolder", "mount", "velto_test", "--name", "s"},
        {"bandwidthctl", "velto_test", "add", "g", "--type", "network", "--limit", "5X"},
        {"bandwidthctl", "velto_test", "change", "g"},
        {"unregistervm", "velto_test", "--purge"},
        {"registervm", slot + "/velto_test/velto_test.vbox", "--force"},
        {"closemedium", "disk", slot + "/x.vdi", "--now"},
        {"showhdinfo", slot + "/x.vdi", "--details"},
    };
    for (const auto& c : commands) {
        SIM_RESULT r = sim(c);
        EXPECT_EQ(r.status, 2) << c[0] << " " << c.back() << ": " << r.all;
        EXPECT_TRUE(contains(r.err, "VBoxManage: error: ")) << c[0];
    }
    std::string out = info();
    // 128 is the default, as create() sets no memory size. A value of 256 would mean that the
    // third command was carried out up to its mistake.
    EXPECT_TRUE(contains(out, "\nmemory=128\n")) << out;
    EXPECT_FALSE(contains(out, "storagecontrollername0")) << out;
    EXPECT_TRUE(contains(sim({"showvminfo", "velto_x"}).all, "VBOX_E_OBJECT_NOT_FOUND"));
}

}  // namespace
