// Registration and media: a forgotten machine file brings its machine back,
// a disk held by another VM is refused until that VM is gone, media files
// survive unregistervm --delete, and closemedium refuses an attached medium.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sim_test_util.h"

namespace {

// Checks how machines and media enter and leave the registry, by comparing the registry's view
// with the files on disk. exists() gives the disk's side, while info() and showhdinfo give the
// other. SetUp writes one image that attach() uses for whichever machine it is given, so two
// machines in one test compete for the same medium. create() has to run before attach(), because
// it adds the controller that attach() names.
bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

class ConfigRegisterTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        // Tests compare these 4096 bytes later to show that the image was left untouched, not
        // merely that a file of this name exists.
        write_file("slot/vm_image.vdi", std::string(4096, 'd'));
        image = slot + "/vm_image.vdi";
    }
    SIM_RESULT ok(const std::vector<std::string>& args) {
        SIM_RESULT r = sim(args);
        // A failure is recorded without ending the test, since a function that returns a value
        // cannot use ASSERT.
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.all;
        EXPECT_FALSE(contains(r.all, "(0x")) << args[0] << ": " << r.all;
        return r;
    }
    // Creates a VM with a SATA controller; returns its UUID.
    std::string create(const std::string& name, const std::string& base) {
        // The base folder is a parameter so that a test can keep a second machine outside slot.
        std::string out = ok({"createvm", "--name", name, "--basefolder", base, "--register"}).out;
        ok({"storagectl", name, "--name", "Hard Disk Controller", "--add", "sata", "--controller",
            "IntelAHCI", "--portcount", "3"});
        return value_after(out, "UUID: ", '\n');
    }
    // Returns the result unchecked, because one test needs the attach to be refused; callers check
    // the status themselves. The empty --setuuid gives the image a new UUID on each successful
    // attach.
    SIM_RESULT attach(const std::string& vm) {
        return sim({"storageattach", vm, "--storagectl", "Hard Disk Controller", "--port", "0",
                    "--device", "0", "--type", "hdd", "--setuuid", "", "--medium", image});
    }
    // Returns both output streams, so the same helper serves to find settings and to find the
    // lookup error of a forgotten machine.
    std::string info(const std::string& vm) {
        return sim({"showvminfo", vm, "--machinereadable"}).all;
    }
    std::string image;
};

TEST_F(ConfigRegisterTest, ForgottenMachineFileComesBackWithRegistervm) {
    std::string uuid = create("velto_test", slot);
    // 768 is not the default memory size and the rule has its own name, so finding them after
    // registervm shows that they came from the machine file.
    ok({"modifyvm", "velto_test", "--memory", "768", "--natpf1", "web,tcp,,8080,,80"});
    ASSERT_EQ(attach("velto_test").status, 0);
    const std::string file = slot + "/velto_test/velto_test.vbox";

    SIM_RESULT r = ok({"unregistervm", "velto_test"});
    // Without --delete the command prints nothing at all, not even a progress line.
    EXPECT_TRUE(r.all.empty()) << r.all;
    EXPECT_TRUE(exists(file));
    EXPECT_TRUE(contains(info("velto_test"), "VBOX_E_OBJECT_NOT_FOUND"));
    // Forgotten but its machine file exists: createvm refuses to overwrite it.
    EXPECT_TRUE(contains(
        sim({"createvm", "--name", "velto_test", "--basefolder", slot, "--register"}).err,
        "already exists\nVBoxManage: error: Details: code VBOX_E_FILE_ERROR (0x80bb0004)"));
    // The disk is free while the machine is forgotten.
    EXPECT_FALSE(contains(ok({"showhdinfo", image}).out, "(UUID: "));

    // registervm takes the path of the settings file, not the machine's name, which the registry
    // no longer knows at this point.
    r = ok({"registervm", file});
    EXPECT_TRUE(r.all.empty()) << r.all;
    std::string out = info("velto_test");
    // The machine keeps its identity: the UUID is the one createvm printed, not a new one made at
    // registration.
    EXPECT_TRUE(contains(out, "\nUUID=\"" + uuid + "\"\n")) << out;
    EXPECT_TRUE(contains(out, "\nmemory=768\n")) << out;
    EXPECT_TRUE(contains(out, "\nForwarding(0)=\"web,tcp,,8080,,80\"\n")) << out;
    EXPECT_TRUE(contains(out, "\n\"Hard Disk Controller-0-0\"=\"" + image + "\"\n")) << out;
    // Registering also restores the use on the medium's side, which had disappeared while the
    // machine was forgotten.
    EXPECT_TRUE(
        contains(ok({"showhdinfo", image}).out, "In use by VMs:  velto_test (UUID: " + uuid + ")"));

    // Registering it twice is refused.
    r = sim({"registervm", file});
    // The clash is reported by UUID, not by name or path.
    EXPECT_TRUE(contains(r.err,
                         "Cannot register the machine 'velto_test' because a machine with the "
                         "same UUID ({" +
                             uuid + "}) already exists\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "Details: code VBOX_E_OBJECT_IN_USE (0x80bb000c)")) << r.err;
}

TEST_F(ConfigRegisterTest, RegistervmOfAMissingFileFails) {
    // No machine is created in this test, so neither the file nor its folder exists.
    const std::string file = slot + "/velto_test/velto_test.vbox";
    SIM_RESULT r = sim({"registervm", file});
    EXPECT_TRUE(contains(r.err, "VBoxManage: error: Runtime error opening '" + file +
                                    "' for reading: -102(File not found.).\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err,
                         "Details: code NS_ERROR_FAILURE (0x80004005), component MachineWrap, "
                         "interface IMachine, callee nsISupports\n"))
        << r.err;
    // This file can be opened but does not hold a machine, so the failure comes from its content.
    // Only the code is checked here.
    write_file("slot/damaged.vbox", "not a machine\n");
    EXPECT_TRUE(contains(sim({"registervm", slot + "/damaged.vbox"}).err, "(0x80004005)"));
}

// A left-over VM in another slot holds the image: tessaron finds it through
// showhdinfo, unregisters it by UUID, and then the disk is free.
TEST_F(ConfigRegisterTest, StaleDiskHeldByAnotherVmIsRefusedUntilThatVmIsGone) {
    const std::string old_slot = path("old_slot");
    ASSERT_EQ(mkdir(old_slot.c_str(), 0700), 0);
    std::string stale = create("velto_stale", old_slot);
    ASSERT_EQ(attach("velto_stale").status, 0);
    // The second machine is created while the first still holds the disk; creating it does not
    // touch the medium, so only the attach conflicts.
    create("velto_test", slot);

    // attach() passes --setuuid, but asking for a new UUID does not lift the refusal: the medium
    // is still in use by velto_stale.
    SIM_RESULT r = attach("velto_test");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "VBoxManage: error: Medium '" + image +
                                    "' is already attached to the virtual machine 'velto_stale' {" +
                                    stale +
                                    "}\nVBoxManage: error: Details: code VBOX_E_OBJECT_IN_USE "
                                    "(0x80bb000c), component SessionMachine, interface IMachine"))
        << r.err;
    // The refused attach must not leave a half-made entry on the second machine.
    EXPECT_TRUE(contains(info("velto_test"), "\n\"Hard Disk Controller-0-0\"=\"none\"\n"));

    std::string hd = ok({"showhdinfo", image}).out;
    // The first "(UUID: " is the using VM's, as tessaron reads it.
    EXPECT_EQ(value_after(hd, "(UUID: ", ')'), stale) << hd;
    EXPECT_TRUE(contains(hd, "In use by VMs:  velto_stale (UUID: " + stale + ")\n")) << hd;

    // The machine is named by its UUID here, which unregistervm accepts in place of a name.
    ok({"unregistervm", stale});
    // "(UUID: " appears only together with a using VM, so its absence means that the disk is free.
    EXPECT_FALSE(contains(ok({"showhdinfo", image}).out, "(UUID: "));
    EXPECT_EQ(attach("velto_test").status, 0);
}

// tessaron's deregistration: controllers removed, then unregistervm --delete,
// then closemedium. The media files stay until closemedium --delete.
TEST_F(ConfigRegisterTest, DeleteRemovesTheMachineFilesButNotDetachedDisksOrFloppies) {
    write_file("slot/vm_floppy.img", std::string(28672, '\0'));
    const std::string floppy = slot + "/vm_floppy.img";
    create("velto_test", slot);
    ok({"storagectl", "velto_test", "--name", "Floppy Controller", "--add", "floppy"});
    ASSERT_EQ(attach("velto_test").status, 0);
    ok({"storageattach", "velto_test", "--storagectl", "Floppy Controller", "--port", "0",
        "--device", "0", "--medium", floppy});
    const std::string folder = slot + "/velto_test";
    ASSERT_EQ(mkdir((folder + "/Logs").c_str(), 0700), 0);
    // The folder can go only once it is empty, so --delete has to remove these logs along with the
    // settings file.
    write_file("slot/velto_test/Logs/VBox.log", "log\n");
    write_file("slot/velto_test/Logs/VBox.log.1", "old log\n");

    // Removing the controller detaches its disk. That is what saves the image from --delete; an
    // attached disk would be deleted, as the next test shows.
    ok({"storagectl", "velto_test", "--name", "Hard Disk Controller", "--remove"});
    // The floppy stays attached: unregistervm --delete leaves it alone too.
    SIM_RESULT r = ok({"unregistervm", "velto_test", "--delete"});
    // Progress goes to standard error even on success. Comparing the whole text shows that nothing
    // else was reported.
    EXPECT_EQ(r.err, "0%...10%...20%...30%...40%...50%...60%...70%...80%...90%...100%\n");
    EXPECT_FALSE(exists(folder + "/velto_test.vbox"));
    EXPECT_FALSE(exists(folder));
    EXPECT_TRUE(contains(info("velto_test"), "VBOX_E_OBJECT_NOT_FOUND"));
    EXPECT_EQ(read_file("slot/vm_image.vdi"), std::string(4096, 'd'));
    EXPECT_TRUE(exists(floppy));

    r = ok({"closemedium", "disk", image, "--delete"});
    EXPECT_EQ(r.err, "0%...10%...20%...30%...40%...50%...60%...70%...80%...90%...100%\n");
    EXPECT_FALSE(exists(image));
    // Without --delete, closemedium leaves the file itself in place.
    ok({"closemedium", "floppy", floppy});
    EXPECT_TRUE(exists(floppy));
}

TEST_F(ConfigRegisterTest, DeleteTakesAnAttachedHardDiskWithIt) {
    create("velto_test", slot);
    ASSERT_EQ(attach("velto_test").status, 0);
    // Here the controller is not removed first, so the disk is still attached and its file goes
    // with the machine.
    ok({"unregistervm", "velto_test", "--delete"});
    EXPECT_FALSE(exists(image));
    EXPECT_FALSE(exists(slot + "/velto_test/velto_test.vbox"));
    // A path whose file is gone gives a file error, not the "object not found" that an unknown
    // UUID gives.
    EXPECT_TRUE(contains(sim({"showhdinfo", image}).all, "VBOX_E_FILE_ERROR"));
}

TEST_F(ConfigRegisterTest, UnregisterWithoutDeleteKeepsAnAttachedDisk) {
    create("velto_test", slot);
    ASSERT_EQ(attach("velto_test").status, 0);
    ok({"unregistervm", "velto_test"});
    EXPECT_EQ(read_file("slot/vm_image.vdi"), std::string(4096, 'd'));
}

TEST_F(ConfigRegisterTest, ClosemediumRefusesAnAttachedMedium) {
    create("velto_test", slot);
    ASSERT_EQ(attach("velto_test").status, 0);
    // Both forms are tried because --delete must be refused before the file is touched. The first
    // refusal changes nothing, so the second round meets the same state.
    for (bool del : {false, true}) {
        std::vector<std::string> args = {"closemedium", "disk", image};
        if (del) args.push_back("--delete");
        SIM_RESULT r = sim(args);
        // The text says "1 virtual machines": the plural is fixed, whatever the count.
        EXPECT_TRUE(
            contains(r.err, "VBoxManage: error: Medium '" + image +
                                "' cannot be closed because it is still attached to 1 virtual "
                                "machines\nVBoxManage: error: Details: code VBOX_E_OBJECT_IN_USE "
                                "(0x80bb000c), component MediumWrap, interface IMedium"))
            << r.err;
        EXPECT_TRUE(exists(image));
    }
    // After two refusals the medium must still be registered and in use.
    EXPECT_TRUE(contains(ok({"showhdinfo", image}).out, "In use by VMs:  velto_test (UUID: "));
}

TEST_F(ConfigRegisterTest, UnknownMediaGiveTheFileErrorTexts) {
    const std::string missing = slot + "/missing.vdi";
    // The first element's type is spelled out because the list's type is deduced from it; the
    // second could not be deduced from bare braces.
    for (const std::vector<std::string>& c :
         {std::vector<std::string>{"showhdinfo", missing}, {"closemedium", "disk", missing}}) {
        SIM_RESULT r = sim(c);
        EXPECT_TRUE(contains(r.err, "VBoxManage: error: Could not find file for the medium '" +
                                        missing +
                                        "' (VERR_FILE_NOT_FOUND)\nVBoxManage: error: Details: code "
                                        "VBOX_E_FILE_ERROR (0x80bb0004), component MediumWrap, "
                                        "interface IMedium, callee nsISupports\n"))
            << c[0] << ": " << r.err;
    }
    // An argument in the form of a UUID is looked up among known media instead of being opened as
    // a file, which is why the code differs from the one above.
    SIM_RESULT r = sim({"showhdinfo", "6a1f0c9e-8d1b-4e55-9a0a-3c2b1d0e9f88"});
    EXPECT_TRUE(contains(r.err, "VBOX_E_OBJECT_NOT_FOUND (0x80bb0001)")) << r.err;
    // An existing file nobody registered is opened: no VM uses it.
    std::string hd = ok({"showhdinfo", image}).out;
    EXPECT_TRUE(contains(hd, "Location:       " + image + "\n")) << hd;
    EXPECT_FALSE(contains(hd, "In use by VMs")) << hd;
}

}  // namespace
