// The shapes of VirtualBox's texts that tessaron relies on, reproduced by the
// built program: error blocks (message, Details with the code, Context), the
// not-found texts, progress lines on standard error and results on standard
// output, the list outputs, showvminfo's key lines, showhdinfo's "In use by
// VMs:" line, startvm's two lines and debugvm's counters. The expected lines
// are written here, copied from VirtualBox's own output.
#include <regex>
#include <string>
#include <vector>

#include "sim_test_util.h"

namespace {

// Compared with the whole of standard error, so nothing else may be printed there, and the line
// must end with its line feed.
const char* const kProgress = "0%...10%...20%...30%...40%...50%...60%...70%...80%...90%...100%\n";
// Only lower-case digits match; a UUID printed in upper case fails the tests.
const char* const kUuid = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";

// Splits at line feeds and drops them. A line feed at the end adds no empty element, but an empty
// line in the middle is kept: "a\n\nb\n" gives "a", "" and "b". The tests that expect exactly 3
// lines count on this.
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find('\n', start);
        if (end == std::string::npos) end = s.size();
        lines.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Whether some whole line of s matches the pattern.
bool has_line(const std::string& s, const std::string& pattern) {
    // regex_match must cover the whole line, so a pattern has to spell out the line from start to
    // end and escape parentheses and dots that are meant literally.
    std::regex re(pattern);
    for (const std::string& line : lines_of(s)) {
        if (std::regex_match(line, re)) return true;
    }
    return false;
}

// Fixture for the tests that need a registered VM. create_vm is called by the test itself rather
// than in a set-up step, because several tests check what happens without a VM or check the output
// of createvm.
class TranscriptShapeTest : public SimTest {
  protected:
    void create_vm() {
        SIM_RESULT r = sim({"createvm", "--name", "velto_test", "--basefolder", slot, "--ostype",
                            "Linux26_64", "--register"});
        // "(0x" appears in the Details line of an error block, so its absence is used throughout
        // as the sign that a command reported no COM error. An ASSERT in a helper ends only the
        // helper, not the test that called it.
        ASSERT_FALSE(contains(r.all, "(0x")) << r.all;
        vm_uuid = value_after(r.out, "UUID: ", '\n');
    }
    std::string vm_uuid;
};

// One command line and the source file its error must name; the rest of the block is the same for
// each case.
struct NOT_FOUND_CASE {
    std::vector<std::string> args;
    const char* context_file;  // the subcommand's source file in the Context line
};

// Every command that names a VM looks it up first and fails with the same
// three lines on standard error; only the Context line differs.
TEST_F(TranscriptShapeTest, UnknownMachineBlock) {
    const std::vector<NOT_FOUND_CASE> cases = {
        {{"showvminfo", "nosuch", "--machinereadable"}, "VBoxManageInfo.cpp"},
        {{"modifyvm", "nosuch", "--memory", "256"}, "VBoxManageModifyVM.cpp"},
        {{"storagectl", "nosuch", "--name", "Floppy Controller", "--add", "floppy"},
         "VBoxManageStorageController.cpp"},
        {{"storageattach", "nosuch", "--storagectl", "Floppy Controller", "--port", "0", "--device",
          "0", "--medium", "/nonexistent/f.img"},
         "VBoxManageStorageController.cpp"},
        {{"sharedfolder", "add", "nosuch", "--name", "shared", "--hostpath", "/tmp"},
         "VBoxManageMisc.cpp"},
        {{"bandwidthctl", "nosuch", "add", "nosuch_net", "--type", "network", "--limit", "1024G"},
         "VBoxManageBandwidthControl.cpp"},
        {{"startvm", "nosuch", "--type", "headless"}, "VBoxManageMisc.cpp"},
        {{"controlvm", "nosuch", "poweroff"}, "VBoxManageControlVM.cpp"},
        {{"unregistervm", "nosuch", "--delete"}, "VBoxManageMisc.cpp"},
        {{"snapshot", "nosuch", "list"}, "VBoxManageSnapshot.cpp"},
        {{"debugvm", "nosuch", "statistics", "--pattern", "/Devices/*/ReceiveBytes"},
         "VBoxManageDebugVM.cpp"},
    };
    for (const NOT_FOUND_CASE& c : cases) {
        SIM_RESULT r = sim(c.args);
        std::vector<std::string> err = lines_of(r.err);
        // ASSERT rather than EXPECT, since err[0] to err[2] are read below. The count also proves
        // that no usage text or progress line is mixed into the block.
        ASSERT_EQ(err.size(), 3u) << c.args[0] << ":\n" << r.err;
        EXPECT_EQ(err[0], "VBoxManage: error: Could not find a registered machine named 'nosuch'");
        EXPECT_EQ(err[1],
                  "VBoxManage: error: Details: code VBOX_E_OBJECT_NOT_FOUND (0x80bb0001), "
                  "component VirtualBoxWrap, interface IVirtualBox, callee nsISupports");
        // The arguments of the call and the line number are left open, because they differ between
        // the subcommands; only the method name and the file are fixed.
        EXPECT_TRUE(std::regex_match(
            err[2], std::regex("VBoxManage: error: Context: \"FindMachine\\(.+\\)\" at line "
                               "[0-9]+ of file " +
                               std::string(c.context_file))))
            << err[2];
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_EQ(r.status, 1) << c.args[0];
    }
    // A UUID is printed in braces.
    const std::string uuid = "7e261a39-d356-4eb1-a8ed-75675b149241";
    // No VM is registered in this test, so a well-formed UUID is unknown too. Its form alone
    // selects the "with UUID" text instead of "named".
    SIM_RESULT r = sim({"showvminfo", uuid, "--machinereadable"});
    EXPECT_TRUE(contains(
        r.err, "VBoxManage: error: Could not find a registered machine with UUID {" + uuid + "}\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "(0x80bb0001)"));
}

TEST_F(TranscriptShapeTest, UnknownMediumAndSnapshotBlocks) {
    const std::string disk = slot + "/nosuch.vdi";
    // The path is never created, so the lookup fails on the file itself and gives a medium error,
    // not an object-not-found one.
    SIM_RESULT r = sim({"showhdinfo", disk});
    EXPECT_TRUE(contains(r.err, "VBoxManage: error: Could not find file for the medium '" + disk +
                                    "' (VERR_FILE_NOT_FOUND)\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err,
                         "VBoxManage: error: Details: code VBOX_E_FILE_ERROR (0x80bb0004), "
                         "component MediumWrap, interface IMedium, callee nsISupports\n"))
        << r.err;
    EXPECT_EQ(r.out, "");

    // The VM has to exist here: with an unknown machine the block would be the FindMachine one,
    // and the snapshot lookup would not be reached.
    create_vm();
    r = sim({"snapshot", "velto_test", "delete", "nosuch"});
    std::vector<std::string> err = lines_of(r.err);
    ASSERT_EQ(err.size(), 3u) << r.err;
    EXPECT_EQ(err[0], "VBoxManage: error: Could not find a snapshot named 'nosuch'");
    EXPECT_EQ(err[1],
              "VBoxManage: error: Details: code VBOX_E_OBJECT_NOT_FOUND (0x80bb0001), component "
              "MachineWrap, interface IMachine, callee nsISupports");
    EXPECT_TRUE(has_line(r.err,
                         "VBoxManage: error: Context: \"FindSnapshot\\(.+\\)\" at line "
                         "[0-9]+ of file VBoxManageSnapshot\\.cpp"));
}

// A host version with the two parts of the error block that change with it.
struct VERSION_CASE {
    const char* version;
    const char* component;      // of the unknown-machine Details line
    const char* context_start;  // how its Context line begins
};

// The texts follow the host's version: components without "Wrap" before 5.0,
// the Context line without prefix before 4.3.
TEST_F(TranscriptShapeTest, ErrorBlockFollowsVersion) {
    const VERSION_CASE cases[] = {
        {"4.2.0", "VirtualBox", "Context: \"FindMachine("},
        {"4.3.12r93733", "VirtualBox", "VBoxManage: error: Context: \"FindMachine("},
        {"5.2.44r139111", "VirtualBoxWrap", "VBoxManage: error: Context: \"FindMachine("},
    };
    for (const VERSION_CASE& c : cases) {
        // Written before the commands run, since each is expected to answer for the version now in
        // the file. The next pass replaces it.
        write_file("home/vbox-sim-faults.txt", std::string("version ") + c.version + "\n");
        // Shows that the setting was taken up before the error block is judged; the version is
        // echoed as written, with or without a revision.
        EXPECT_EQ(sim({"--version"}).out, std::string(c.version) + "\n");
        SIM_RESULT r = sim({"showvminfo", "nosuch", "--machinereadable"});
        std::vector<std::string> err = lines_of(r.err);
        ASSERT_EQ(err.size(), 3u) << c.version << ":\n" << r.err;
        EXPECT_EQ(err[1], std::string("VBoxManage: error: Details: code VBOX_E_OBJECT_NOT_FOUND "
                                      "(0x80bb0001), component ") +
                              c.component + ", interface IVirtualBox, callee nsISupports")
            << c.version;
        // rfind with position 0 only tries a match at the start, so this is a starts-with test.
        // For 4.2.0 it fails if the "VBoxManage: error: " prefix is still there.
        EXPECT_EQ(err[2].rfind(c.context_start, 0), 0u) << c.version << ": " << err[2];
    }
}

TEST_F(TranscriptShapeTest, HostTextsFollowSettings) {
    write_file("home/vbox-sim-faults.txt", "version 7.1.4r165100\n");
    SIM_RESULT r = sim({"list", "extpacks"});
    EXPECT_TRUE(contains(r.out, "Pack no. 0:   Oracle VirtualBox Extension Pack\n")) << r.out;
    // The older pack name must be gone as well, not just joined by the new one.
    EXPECT_FALSE(contains(r.out, "Oracle VM VirtualBox"));

    // The driver warning comes first, the real output after it unchanged.
    write_file("home/vbox-sim-faults.txt", "hostinfo kernel-module-warning\n");
    r = sim({"--version"});
    EXPECT_EQ(r.all.rfind("WARNING: The vboxdrv kernel module is not loaded.", 0), 0u) << r.all;
    // 14 is the length of "7.0.14r161095" plus its line feed. The size is asserted first because
    // size() - 14 would wrap around on a shorter output.
    ASSERT_GE(r.out.size(), 14u);
    EXPECT_EQ(r.out.substr(r.out.size() - 14), "7.0.14r161095\n") << r.out;
}

TEST_F(TranscriptShapeTest, ResultsOnStdoutProgressOnStderr) {
    SIM_RESULT r = sim({"--version"});
    EXPECT_EQ(r.out, "7.0.14r161095\n");
    EXPECT_EQ(r.err, "");

    r = sim({"createvm", "--name", "velto_test", "--basefolder", slot, "--ostype", "Linux26_64",
             "--register"});
    // The pattern covers all of standard output, so these three lines must come in this order with
    // nothing before or after them.
    EXPECT_TRUE(std::regex_match(
        r.out, std::regex("Virtual machine 'velto_test' is created and registered\\.\nUUID: " +
                          std::string(kUuid) + "\nSettings file: '" + slot +
                          "/velto_test/velto_test\\.vbox'\n")))
        << r.out;
    EXPECT_EQ(r.err, "");

    // Uses the VM registered by the createvm above; the steps of this test build on each other,
    // and unregistervm has to come last.
    r = sim({"snapshot", "velto_test", "take", "velto_12"});
    EXPECT_TRUE(
        std::regex_match(r.out, std::regex("Snapshot taken\\. UUID: " + std::string(kUuid) + "\n")))
        << r.out;
    // The result goes to standard output and the progress to standard error, so a caller can parse
    // the UUID without stripping percentages.
    EXPECT_EQ(r.err, kProgress);

    r = sim({"unregistervm", "velto_test", "--delete"});
    // unregistervm has no result to report, so its progress line is all it prints.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kProgress);
}

TEST_F(TranscriptShapeTest, ListOutputs) {
    SIM_RESULT r = sim({"list", "hostinfo"});
    EXPECT_EQ(r.out.rfind("Host Information:\n\nHost time: ", 0), 0u) << r.out;
    // The pattern rules out 0 and leading zeros but leaves the count open, as it depends on the
    // machine that runs the test.
    EXPECT_TRUE(has_line(r.out, "Processor online count: [1-9][0-9]*"));
    EXPECT_TRUE(has_line(r.out, "Processor count: [1-9][0-9]*")) << r.out;
    EXPECT_TRUE(has_line(r.out, "Memory size: [0-9]+ MByte"));
    // With no fault file written by this test, the driver warning must not appear on either
    // stream.
    EXPECT_FALSE(contains(r.all, "vboxdrv"));

    r = sim({"list", "systemproperties"});
    EXPECT_TRUE(has_line(r.out, "Default Guest Additions ISO:     /.+\\.iso")) << r.out;
    EXPECT_TRUE(has_line(r.out, "API version:                     7_0")) << r.out;

    r = sim({"list", "extpacks"});
    // The number, the order and the spacing are all fixed by this prefix; the name is the one used
    // before 7.1.
    EXPECT_EQ(
        r.out.rfind("Extension Packs: 1\nPack no. 0:   Oracle VM VirtualBox Extension Pack\n", 0),
        0u)
        << r.out;
    EXPECT_TRUE(has_line(r.out, "VRDE Module: +VBoxVRDP")) << r.out;

    // The first line is the first interface's Name:, each block ends with an
    // empty line.
    r = sim({"list", "bridgedifs"});
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("Name:            [^ ].*"))) << r.out;
    // "Name:" and its padding fill 17 characters, the same width as "VBoxNetworkName: ", so what
    // follows is the bare interface name.
    std::string name = lines[0].substr(17);
    // The two line feeds at the end check that this is the last line of its block and that an
    // empty line closes it.
    EXPECT_TRUE(contains(r.out, "\nVBoxNetworkName: HostInterfaceNetworking-" + name + "\n\n"))
        << r.out;
    for (const std::string& out : {r.out, r.err}) EXPECT_FALSE(contains(out, "(0x"));
}

TEST_F(TranscriptShapeTest, ShowvminfoKeyLines) {
    create_vm();
    // The rule's fields are name, protocol, host address, host port, guest address and guest port.
    // The name and the guest address are empty here, and the Forwarding pattern below accepts any
    // name, including none.
    SIM_RESULT r = sim({"modifyvm", "velto_test", "--natpf1", ",tcp,127.0.0.1,5000,,80"});
    EXPECT_FALSE(contains(r.all, "(0x")) << r.all;
    r = sim({"showvminfo", "velto_test", "--machinereadable"});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(contains(r.all, "(0x"));
    std::vector<std::string> lines = lines_of(r.out);
    // Guards the two reads by index. Only these first two lines have a fixed place; the keys below
    // may come in any order.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "name=\"velto_test\"");
    EXPECT_EQ(lines[1], "Encryption:     disabled");  // 7.0 prints it there
    // Whole-line patterns, so a key with a changed value or extra text fails. The UUID is the one
    // createvm reported, which ties the two outputs together.
    const std::vector<std::string> keys = {
        "UUID=\"" + vm_uuid + "\"",
        "CfgFile=\"" + slot + "/velto_test/velto_test\\.vbox\"",
        "ostype=\".+\"",
        "memory=[0-9]+",
        "cpus=[0-9]+",
        "cpuexecutioncap=100",
        "VMState=\"poweroff\"",
        "VMStateChangeTime=\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{9}\"",
        "nic1=\"nat\"",
        "cableconnected1=\"on\"",
        "Forwarding\\(0\\)=\"[^,\"]*,tcp,127\\.0\\.0\\.1,5000,,80\"",
        "vrde=\"off\"",
    };
    for (const std::string& key : keys) EXPECT_TRUE(has_line(r.out, key)) << key << "\n" << r.out;
}

TEST_F(TranscriptShapeTest, ShowhdinfoNamesTheVmUsingTheDisk) {
    // A file of 4096 zero bytes is enough for the image: the query below must accept it and give
    // it a UUID.
    write_file("slot/vm_image.vdi", std::string(4096, '\0'));
    const std::string image = slot + "/vm_image.vdi";
    // A disk no VM uses: registered by the query, no "(UUID: ".
    SIM_RESULT r = sim({"showhdinfo", image});
    EXPECT_FALSE(contains(r.all, "(0x")) << r.all;
    EXPECT_TRUE(has_line(r.out, "UUID: +" + std::string(kUuid))) << r.out;
    EXPECT_TRUE(has_line(r.out, "Location: +" + image)) << r.out;
    // The text must be absent while no VM uses the disk, or a reader that searches for it would
    // take some other UUID for a VM's.
    EXPECT_FALSE(contains(r.out, "(UUID: ")) << r.out;

    create_vm();
    // The attach below names this controller, so it has to be added first.
    sim({"storagectl", "velto_test", "--name", "Hard Disk Controller", "--add", "ide",
         "--controller", "PIIX4"});
    r = sim({"storageattach", "velto_test", "--storagectl", "Hard Disk Controller", "--port", "0",
             "--device", "0", "--type", "hdd", "--setuuid", "", "--medium", image});
    EXPECT_FALSE(contains(r.all, "(0x")) << r.all;
    r = sim({"showhdinfo", image});
    // The leading line feed makes sure the text starts a line of its own.
    EXPECT_TRUE(contains(r.out, "\nIn use by VMs:  velto_test (UUID: " + vm_uuid + ")")) << r.out;
    // tessaron takes the first "(UUID: " as the VM's.
    EXPECT_EQ(value_after(r.out, "(UUID: ", ')'), vm_uuid);
}

// startvm's two lines, the locked block of a second start, debugvm's
// counters and poweroff's progress line, on one running VM.
TEST_F(TranscriptShapeTest, RunningVmTexts) {
    create_vm();
    // The steps below depend on this start: the refused second start, the counters and the
    // poweroff all need a running VM.
    SIM_RESULT r = sim({"startvm", "velto_test", "--type", "headless"});
    EXPECT_EQ(r.out,
              "Waiting for VM \"velto_test\" to power on...\n"
              "VM \"velto_test\" has been successfully started.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(contains(sim({"showvminfo", "velto_test", "--machinereadable"}).out,
                         "\nVMState=\"running\"\n"));

    // The same command again must now be refused, because the first start holds the machine's
    // lock. The VM stays up and serves the next steps.
    r = sim({"startvm", "velto_test", "--type", "headless"});
    EXPECT_TRUE(has_line(r.err,
                         "VBoxManage: error: The machine 'velto_test' is already locked "
                         "by a session \\(or being locked or unlocked\\)"))
        << r.err;
    EXPECT_TRUE(contains(r.err,
                         "VBoxManage: error: Details: code VBOX_E_INVALID_OBJECT_STATE "
                         "(0x80bb0007), component MachineWrap, interface IMachine"))
        << r.err;

    r = sim({"debugvm", "velto_test", "statistics", "--pattern", "/Devices/*/ReceiveBytes"});
    EXPECT_EQ(r.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
                          "<Statistics>\n",
                          0),
              0u)
        << r.out;
    // The vis attribute is optional, and the device name must carry an instance number, as in
    // "/Devices/e1000#0/ReceiveBytes".
    EXPECT_TRUE(has_line(r.out,
                         "<Counter c=\"[0-9]+\" unit=\"bytes\"( vis=\"[a-z-]+\")? "
                         "name=\"/Devices/[a-z0-9-]+#[0-9]+/ReceiveBytes\"/>"))
        << r.out;
    // "</Statistics>" has 13 characters and two line feeds follow, which makes 15; the assertion
    // keeps the subtraction from wrapping around.
    ASSERT_GE(r.out.size(), 15u);
    EXPECT_EQ(r.out.substr(r.out.size() - 15), "</Statistics>\n\n");
    // tessaron sums every c="..."; no other attribute may end in c.
    EXPECT_FALSE(std::regex_search(r.out, std::regex("[A-Za-z]c=\"")));

    // Comes last, since the counters above are asked of a running VM.
    r = sim({"controlvm", "velto_test", "poweroff"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kProgress);
}

}  // namespace
