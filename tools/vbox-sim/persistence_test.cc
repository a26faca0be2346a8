// The simulated VirtualBox keeps its state in the home and the machine files:
// what one invocation changes the next one sees, a machine file forgotten by
// the registry brings its machine back whole, invocations running at the
// same time in one home lose nothing, and two homes stay apart.
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "sim_test_util.h"

namespace {

// Lines of `snapshot list` naming a snapshot.
std::vector<std::string> snapshot_uuids(const std::string& list) {
    std::vector<std::string> uuids;
    size_t p = 0;
    while ((p = list.find("(UUID: ", p)) != std::string::npos) {
        p += 7;
        uuids.push_back(list.substr(p, list.find(')', p) - p));
    }
    return uuids;
}

class PersistenceTest : public SimTest {
  protected:
    // Runs in `h` and fails the test when the output holds a result code.
    SIM_RESULT ok(const std::string& h, const std::vector<std::string>& args) {
        SIM_RESULT r = run_sim(h, args, {}, slot);
        EXPECT_FALSE(contains(r.all, "(0x")) << args[0] << ": " << r.all;
        return r;
    }
    SIM_RESULT ok(const std::vector<std::string>& args) { return ok(home, args); }
    std::string info(const std::string& h, const std::string& vm) {
        return run_sim(h, {"showvminfo", vm, "--machinereadable"}, {}, slot).all;
    }
};

TEST_F(PersistenceTest, SettingsSnapshotsAndMediaSurviveInvocationsAndReregistration) {
    write_file("slot/vm_image.vdi", std::string(4096, '\0'));
    const std::string image = slot + "/vm_image.vdi";
    ok({"createvm", "--name", "velto_test", "--basefolder", slot, "--ostype", "Linux26_64",
        "--register"});
    ok({"modifyvm", "velto_test", "--memory", "512"});
    ok({"modifyvm", "velto_test", "--cpus", "2"});
    ok({"modifyvm", "velto_test", "--cableconnected1", "off"});
    ok({"storagectl", "velto_test", "--name", "Hard Disk Controller", "--add", "sata",
        "--controller", "IntelAHCI", "--hostiocache", "off", "--portcount", "3"});
    ok({"storageattach", "velto_test", "--storagectl", "Hard Disk Controller", "--port", "0",
        "--device", "0", "--type", "hdd", "--setuuid", "", "--medium", image});
    ok({"sharedfolder", "add", "velto_test", "--name", "shared", "--hostpath", slot + "/shared"});
    std::string snap = value_after(ok({"snapshot", "velto_test", "take", "velto_7"}).out,
                                   "Snapshot taken. UUID: ", '\n');
    ASSERT_FALSE(snap.empty());

    std::string before = info(home, "velto_test");
    std::string uuid = value_after(before, "\nUUID=\"", '"');
    ASSERT_FALSE(uuid.empty()) << before;
    for (const char* line :
         {"memory=512\n", "cpus=2\n", "cableconnected1=\"off\"\n", "VMState=\"poweroff\"\n"}) {
        EXPECT_TRUE(contains(before, line)) << line << " in\n" << before;
    }
    EXPECT_TRUE(contains(before, "=\"" + image + "\"\n")) << before;
    EXPECT_TRUE(contains(before, slot + "/shared")) << before;

    // Forgotten by the registry, the machine file stays and brings it all back.
    ok({"unregistervm", "velto_test"});
    EXPECT_TRUE(contains(info(home, "velto_test"), "VBOX_E_OBJECT_NOT_FOUND"));
    const std::string file = slot + "/velto_test/velto_test.vbox";
    ASSERT_EQ(access(file.c_str(), F_OK), 0);
    ok({"registervm", file});
    std::string after = info(home, "velto_test");
    EXPECT_EQ(value_after(after, "\nUUID=\"", '"'), uuid);
    for (const char* line : {"memory=512\n", "cpus=2\n", "cableconnected1=\"off\"\n"}) {
        EXPECT_TRUE(contains(after, line)) << line << " in\n" << after;
    }
    EXPECT_TRUE(contains(after, "=\"" + image + "\"\n")) << after;
    EXPECT_EQ(snapshot_uuids(ok({"snapshot", "velto_test", "list"}).out),
              std::vector<std::string>{snap});
    EXPECT_TRUE(
        contains(ok({"showhdinfo", image}).out, "In use by VMs:  velto_test (UUID: " + uuid + ")"));
}

// The run state lives in the machine file too: a saved VM forgotten and
// registered again is still saved, at the same state change time.
TEST_F(PersistenceTest, SavedStateSurvivesReregistration) {
    ok({"createvm", "--name", "velto_test", "--basefolder", slot, "--register"});
    ok({"startvm", "velto_test", "--type", "headless"});
    ok({"controlvm", "velto_test", "savestate"});
    std::string saved;
    for (int i = 0; i < 200 && !contains(saved, "VMState=\"saved\""); i++) {
        usleep(50000);
        saved = info(home, "velto_test");
    }
    ASSERT_TRUE(contains(saved, "VMState=\"saved\"\n")) << saved;
    ok({"unregistervm", "velto_test"});
    ok({"registervm", slot + "/velto_test/velto_test.vbox"});
    std::string again = info(home, "velto_test");
    EXPECT_TRUE(contains(again, "VMState=\"saved\"\n")) << again;
    EXPECT_EQ(value_after(again, "VMStateChangeTime=\"", '"'),
              value_after(saved, "VMStateChangeTime=\"", '"'));
}

// 16 processes at once in one home, each creating, configuring and querying
// its own VM and each taking a snapshot of one shared VM: a lost update of the
// registry or of the shared machine file shows as a missing VM or snapshot.
TEST_F(PersistenceTest, ParallelInvocationsInOneHomeLoseNothing) {
    const int kProcesses = 16;
    ok({"createvm", "--name", "velto_shared", "--basefolder", slot, "--register"});
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; i++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::string vm = "velto_p" + std::to_string(i);
            std::string mem = std::to_string(64 + i);
            int bad = 0;
            bad |= contains(run_sim(home, {"createvm", "--name", vm, "--basefolder", slot,
                                           "--ostype", "Linux26_64", "--register"})
                                .all,
                            "(0x");
            bad |= contains(run_sim(home, {"modifyvm", vm, "--memory", mem}).all, "(0x");
            bad |= contains(run_sim(home, {"snapshot", "velto_shared", "take", vm}).all, "(0x");
            bad |= !contains(run_sim(home, {"showvminfo", vm, "--machinereadable"}).out,
                             "memory=" + mem + "\n");
            _exit(bad);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid;
    }
    std::set<std::string> uuids;
    for (int i = 0; i < kProcesses; i++) {
        std::string vm = "velto_p" + std::to_string(i);
        std::string out = info(home, vm);
        EXPECT_TRUE(contains(out, "name=\"" + vm + "\"\n")) << out;
        EXPECT_TRUE(contains(out, "memory=" + std::to_string(64 + i) + "\n")) << vm;
        uuids.insert(value_after(out, "\nUUID=\"", '"'));
    }
    EXPECT_EQ(uuids.size(), static_cast<size_t>(kProcesses));
    std::vector<std::string> snaps = snapshot_uuids(ok({"snapshot", "velto_shared", "list"}).out);
    EXPECT_EQ(snaps.size(), static_cast<size_t>(kProcesses));
    EXPECT_EQ(std::set<std::string>(snaps.begin(), snaps.end()).size(), snaps.size());
}

TEST_F(PersistenceTest, TwoHomesDoNotSeeEachOther) {
    const std::string home2 = path("home2");
    const std::string slot2 = path("slot2");
    ASSERT_EQ(mkdir(home2.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(slot2.c_str(), 0700), 0);
    ok(home, {"createvm", "--name", "velto_test", "--basefolder", slot, "--register"});
    ok(home2, {"createvm", "--name", "velto_test", "--basefolder", slot2, "--register"});
    ok(home2, {"createvm", "--name", "velto_other", "--basefolder", slot2, "--register"});
    ok(home, {"modifyvm", "velto_test", "--memory", "300"});
    ok(home2, {"modifyvm", "velto_test", "--memory", "700"});

    std::string one = info(home, "velto_test");
    std::string two = info(home2, "velto_test");
    EXPECT_TRUE(contains(one, "memory=300\n")) << one;
    EXPECT_TRUE(contains(two, "memory=700\n")) << two;
    EXPECT_NE(value_after(one, "\nUUID=\"", '"'), value_after(two, "\nUUID=\"", '"'));
    EXPECT_TRUE(contains(info(home, "velto_other"), "VBOX_E_OBJECT_NOT_FOUND"));

    // Deleting the VM of one home leaves the other's machine and file alone.
    ok(home2, {"unregistervm", "velto_test", "--delete"});
    EXPECT_TRUE(contains(info(home2, "velto_test"), "VBOX_E_OBJECT_NOT_FOUND"));
    EXPECT_TRUE(contains(info(home, "velto_test"), "memory=300\n"));
    EXPECT_EQ(access((slot + "/velto_test/velto_test.vbox").c_str(), F_OK), 0);
}

}  // namespace
