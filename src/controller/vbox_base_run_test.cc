// The start-up sequence on each of its paths, against vbox-sim: which
// commands decide the path (replay file), and that the VM ends up running,
// or why not; the machine-file check and the final clean-up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "controller/vbox_output.h"
#include "controller/vbox_vm.h"
#include "lib/util/clock.h"
#include "runtime/init_data_store.h"
#include "runtime/runtime_status.h"
#include "support/accelerated_clock.h"
#include "support/log_capture.h"
#include "support/vbox_sim_fixture.h"

namespace {

class VboxBaseRunTest : public VboxSimTest {
  protected:
    void SetUp() override {
        VboxSimTest::SetUp();
        APP_INIT_DATA& aid = runtime_init_data();
        aid.slot = 2;
        aid.major_version = 7;
        aid.minor_version = 2;
        aid.release = 20;
        snprintf(aid.host_info.p_features, sizeof(aid.host_info.p_features), "%s", "fpu vmx");
        runtime_status() = RUNTIME_STATUS();

        write_file("slot/vm_image.vdi", "disk");
        write_file("slot/vm_isocontext.iso", "iso");
        write_file("home/VBoxGuestAdditions.iso", "additions");
        vm.vm_base_name = "velto_test";
        vm.vm_description = "standalone";
        vm.vm_cpu_count = "1";
        vm.os_name = "Linux26_64";
        vm.memory_size_mb = 256;
        vm.image_file_name = "vm_image.vdi";
        vm.iso_file_name = "vm_isocontext.iso";
        vm.cache_disk_file_name = "vm_cache.vdi";
        vm.floppy_file_name = "vm_floppy_2.img";
        vm.guest_additions_iso = home + "/VBoxGuestAdditions.iso";
        vm.version_text = vbox_version_text("7.0.14r161095");
    }
    void TearDown() override {
        // No VM process may outlive the test, whatever failed.
        set_faults("");
        sim("controlvm velto_test poweroff");
        sim("controlvm velto_old poweroff");
        VboxSimTest::TearDown();
    }

    // Runs the stand-in outside the wrapper's trace; the text is the test's
    // own, so it is a literal piece.
    std::string sim(const std::string& command) {
        std::string output;
        VBOX_BASE::vbm_popen_raw(VBM_COMMAND(command), output);
        return output;
    }
    void sim_ok(const std::string& command) {
        std::string out = sim(command);
        ASSERT_EQ(out.find("(0x"), std::string::npos) << command << "\n" << out;
    }
    void create_in_sim(const std::string& name) {
        sim_ok("createvm --name " + name + " --basefolder \"" + slot +
               "\" --ostype Linux26_64 --register");
    }
    std::string state_of(const std::string& name) {
        std::string info = sim("showvminfo " + name + " --machinereadable");
        size_t at = info.find("\nVMState=\"");
        if (at == std::string::npos) return "";
        at += 10;
        return info.substr(at, info.find('"', at) - at);
    }
    std::string uuid_of(const std::string& name) {
        std::string info = sim("showvminfo " + name + " --machinereadable");
        size_t at = info.find("\nUUID=\"");
        if (at == std::string::npos) return "";
        at += 7;
        return info.substr(at, info.find('"', at) - at);
    }
    // The replay file up to the first line that holds marker (all of it
    // when none does).
    std::string replay_before(const std::string& marker) const {
        std::string text = read_file("slot/vbox_replay.txt");
        size_t at = text.find(marker);
        if (at == std::string::npos) return text;
        return text.substr(0, text.rfind('\n', at) + 1);
    }
    bool replay_has(const std::string& part) const {
        return read_file("slot/vbox_replay.txt").find(part) != std::string::npos;
    }
    std::string line(const std::string& pieces) const { return "VBoxManage -q " + pieces + "\n"; }
    std::string registration_query() const {
        return line("showvminfo \"velto_test\" --machinereadable ");
    }
    int run(bool restore = false) {
        int retval = 0;
        log_texts([&] { retval = vm.run(restore); });
        return retval;
    }

    vboxmanage::VBOX_VM vm;
};

// A contextualization job has no disk image for VirtualBox to know.
TEST_F(VboxBaseRunTest, FreshSlotCreatesTheVm) {
    vm.enable_isocontextualization = true;
    unlink("vm_image.vdi");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(replay_before("createvm"),
              registration_query() + line("showhdinfo \"" + slot + "/vm_image.vdi\" "));
    EXPECT_TRUE(replay_has("startvm"));
    EXPECT_EQ(state_of("velto_test"), "running");
}

TEST_F(VboxBaseRunTest, RegisteredVmIsStarted) {
    create_in_sim("velto_test");
    vm.vm_identifier = "";
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(vm.vm_identifier, "velto_test");
    EXPECT_EQ(replay_before("startvm"), registration_query());
    EXPECT_EQ(state_of("velto_test"), "running");
}

TEST_F(VboxBaseRunTest, ForgottenMachineFileIsRegistered) {
    create_in_sim("velto_test");
    sim_ok("unregistervm velto_test");
    EXPECT_TRUE(vm.has_machine_configuration());
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(
        replay_before("startvm"),
        registration_query() + line("registervm \"" + slot + "/velto_test/velto_test.vbox\" "));
    EXPECT_EQ(state_of("velto_test"), "running");
}

// An older VM holding the disk goes by its UUID; the job's VM is created.
TEST_F(VboxBaseRunTest, StaleDiskOfAnOlderVmIsFreedThenTheVmCreated) {
    create_in_sim("velto_old");
    // As an earlier run's wrapper made it.
    sim_ok("storagectl velto_old --name \"Hard Disk Controller\" --add ide");
    sim_ok(
        "storageattach velto_old --storagectl \"Hard Disk Controller\" --port 0 --device 0 "
        "--type hdd --medium \"" +
        slot + "/vm_image.vdi\"");
    std::string uuid = uuid_of("velto_old");
    ASSERT_FALSE(uuid.empty());
    EXPECT_EQ(run(), 0);
    std::string before = replay_before("createvm");
    std::string query = line("showhdinfo \"" + slot + "/vm_image.vdi\" ");
    EXPECT_EQ(before.find(registration_query() + query + query), 0u) << before;
    EXPECT_NE(before.find(line("unregistervm \"" + uuid + "\" --delete ")), std::string::npos)
        << before;
    EXPECT_EQ(state_of("velto_old"), "");
    EXPECT_EQ(state_of("velto_test"), "running");
}

// VirtualBox remembers the disk but no VM uses it: it is closed first.
TEST_F(VboxBaseRunTest, UnusedRegisteredDiskIsClosedThenTheVmCreated) {
    sim_ok("showhdinfo \"" + slot + "/vm_image.vdi\"");
    EXPECT_EQ(run(), 0);
    std::string query = line("showhdinfo \"" + slot + "/vm_image.vdi\" ");
    EXPECT_EQ(replay_before("createvm"),
              registration_query() + query + query +
                  line("closemedium disk \"" + slot + "/vm_image.vdi\" "));
    EXPECT_EQ(state_of("velto_test"), "running");
}

TEST_F(VboxBaseRunTest, VmFoundRunningIsPoweredOffFirst) {
    create_in_sim("velto_test");
    sim_ok("startvm velto_test --type headless");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(replay_before("startvm"),
              registration_query() + line("controlvm \"velto_test\" poweroff"));
    EXPECT_EQ(state_of("velto_test"), "running");
}

TEST_F(VboxBaseRunTest, VmThatCannotBePoweredOffGives149) {
    create_in_sim("velto_test");
    sim_ok("startvm velto_test --type headless");
    set_faults("on controlvm match \"poweroff\" do error E_FAIL 0x80004005 Cannot power off\n");
    int retval = 0;
    std::vector<std::string> lines = log_texts([&] { retval = vm.run(false); });
    EXPECT_EQ(retval, -149);
    EXPECT_FALSE(replay_has("startvm"));
    // Tried once, and reported.
    EXPECT_EQ(replay_before("startvm"),
              registration_query() + line("controlvm \"velto_test\" poweroff"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Error in poweroff VM for VM: -2147467259"),
              1);
}

TEST_F(VboxBaseRunTest, CheckpointIsRestoredBeforeTheStart) {
    create_in_sim("velto_test");
    sim_ok("snapshot velto_test take velto_10");
    EXPECT_EQ(run(true), 0);
    EXPECT_EQ(replay_before("startvm"),
              registration_query() + line("snapshot \"velto_test\" restorecurrent "));
    EXPECT_EQ(state_of("velto_test"), "running");
}

TEST_F(VboxBaseRunTest, CheckpointWithoutASnapshotStartsTheVmFromItsDisk) {
    create_in_sim("velto_test");
    int retval = -1;
    std::vector<std::string> lines = log_texts([&] { retval = vm.run(true); });
    EXPECT_EQ(retval, 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Restore completed."), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "No snapshot was restored; the VM starts from its disk."),
              1);
    EXPECT_EQ(state_of("velto_test"), "running");
}

TEST_F(VboxBaseRunTest, ClientGoneBeforeTheStartGives1000) {
    struct CASE {
        bool no_heartbeat, quit_request;
    } cases[] = {{true, false}, {false, true}};
    create_in_sim("velto_test");
    for (const CASE& c : cases) {
        runtime_status().no_heartbeat = c.no_heartbeat;
        runtime_status().quit_request = c.quit_request;
        EXPECT_EQ(run(), -1000);
        EXPECT_FALSE(replay_has("startvm"));
        EXPECT_EQ(state_of("velto_test"), "poweroff");
    }
}

// A creation cut short (the wrapper killed between two of its commands)
// leaves a VM without what came after the cut; the next start removes it,
// keeping the disk, and creates it whole.
TEST_F(VboxBaseRunTest, VmOfACreationCutShortIsMadeAgain) {
    struct CASE {
        const char* name;
        bool registered, machine_file;
    } cases[] = {{"registered", true, true},
                 {"only its machine file", false, true},
                 {"nothing made yet", false, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.machine_file) create_in_sim("velto_test");
        if (!c.registered && c.machine_file) sim_ok("unregistervm velto_test");
        write_file("slot/vbox_creating_vm.txt", "");
        unlink("vbox_replay.txt");

        std::vector<std::string> lines;
        int retval = -1;
        lines = log_texts([&] { retval = vm.run(false); });
        EXPECT_EQ(retval, 0);
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "An earlier run was cut off while it created the VM; creating it "
                             "again."),
                  1);
        std::string before = replay_before("createvm");
        EXPECT_EQ(before.find("--delete ") != std::string::npos, c.machine_file) << before;
        // Made whole: the disk attached again, the record gone.
        std::string info = sim("showvminfo velto_test --machinereadable");
        EXPECT_NE(info.find(slot + "/vm_image.vdi"), std::string::npos) << info;
        EXPECT_EQ(state_of("velto_test"), "running");
        EXPECT_EQ(access("vm_image.vdi", F_OK), 0);
        EXPECT_NE(access("vbox_creating_vm.txt", F_OK), 0);

        sim("controlvm velto_test poweroff");
        vm.deregister_vm(false);
        vm.online = false;
    }
}

// The record stays while a creation has not ended well, for the next start.
TEST_F(VboxBaseRunTest, FailedCreationKeepsItsRecord) {
    set_faults("on modifyvm match \"--memory\" do error E_FAIL 0x80004005 No memory\n");
    EXPECT_NE(run(), 0);
    EXPECT_EQ(access("vbox_creating_vm.txt", F_OK), 0);
    set_faults("");
    EXPECT_EQ(run(), 0);
    EXPECT_NE(access("vbox_creating_vm.txt", F_OK), 0);
    EXPECT_EQ(state_of("velto_test"), "running");
}

TEST_F(VboxBaseRunTest, RegisterOnlyStopsOnceRegistered) {
    vm.register_only = true;
    EXPECT_EQ(run(), -108);
    EXPECT_TRUE(replay_has("createvm"));
    EXPECT_FALSE(replay_has("startvm"));
    EXPECT_EQ(state_of("velto_test"), "poweroff");
}

TEST_F(VboxBaseRunTest, MachineConfigurationIsTheMachineFile) {
    EXPECT_FALSE(vm.has_machine_configuration());
    ASSERT_EQ(mkdir("velto_test", 0700), 0);
    write_file("slot/velto_test/velto_test.vbox", "");
    EXPECT_TRUE(vm.has_machine_configuration());
    vm.vm_base_name = "velto_other";
    EXPECT_FALSE(vm.has_machine_configuration());
}

// The end of a job: the VM is off, gone from VirtualBox with its media
// deleted. The pause at the end is real, so this is the only test of it.
TEST_F(VboxBaseRunTest, CleanupRemovesTheVmAndItsMedia) {
    EXPECT_EQ(run(), 0);
    // The driver polls until the VM is online before anything else.
    double deadline = now_seconds() + 30;
    while (!vm.online && now_seconds() < deadline) {
        vm.poll(false);
        if (!vm.online) sleep_seconds(0.05);
    }
    ASSERT_TRUE(vm.online);
    log_texts([&] { vm.cleanup(); });
    EXPECT_EQ(state_of("velto_test"), "");
    EXPECT_NE(access("vm_image.vdi", F_OK), 0);
    EXPECT_FALSE(vm.has_machine_configuration());
}

// Running, not a zombie that a non-reaping parent left behind.
bool process_running(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A start that failed before any poll (no process named in VBox.log) leaves
// flags that say the VM is off while its process runs: cleanup must still
// bring it down, or the deregistration is refused and the VM outlives the job.
TEST_F(VboxBaseRunTest, CleanupBringsDownAVmItsFlagsMissed) {
    RUN_WITH_ACCELERATED_CLOCK(10);
    set_faults("vm no-pid-line\n");
    EXPECT_NE(run(), 0);
    ASSERT_FALSE(vm.online);
    ASSERT_EQ(state_of("velto_test"), "running");
    log_texts([&] { vm.cleanup(); });
    EXPECT_EQ(state_of("velto_test"), "");
    EXPECT_NE(access("vm_image.vdi", F_OK), 0);
    // The VM process (first field of its calls-log line) has ended.
    std::string log = read_file("home/vbox-sim-calls.log");
    size_t at = log.find("\tVBoxHeadless\t");
    ASSERT_NE(at, std::string::npos);
    int pid = atoi(log.substr(log.rfind('\n', at) + 1).c_str());
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(process_running(pid));
}

}  // namespace
