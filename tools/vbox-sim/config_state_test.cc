// Configuration against the machine's state: what a running, paused or
// saved VM refuses and what VirtualBox still changes at run time; NAT rules,
// all-or-nothing modifyvm and bandwidth limits.
#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include "registry.h"
#include "sim_test_util.h"
#include "vm_process.h"

namespace {

// Puts one machine into different states and checks which configuration commands each state
// permits. SetUp registers a powered-off machine; set_state() then writes a state directly into
// its settings file, whereas a running machine is really started and awaited with wait_running().
// After a refusal, the tests read showvminfo to confirm that nothing changed. The remaining tests
// keep the machine powered off and cover NAT rules, the all-or-nothing rule of modifyvm, bandwidth
// units and shared folders.
class ConfigStateTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        SIM_RESULT r =
            sim({"createvm", "--name", "velto_test", "--basefolder", slot, "--register"});
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // without its machine.
        ASSERT_EQ(r.status, 0) << r.all;
        write_file("slot/disk.vdi", "disk");
    }
    void TearDown() override {
        SIM_MACHINE m;
        // A test that ends early can leave its VM process running. The process ID is read from the
        // settings file, and if that file has been deleted there is nothing to load and nothing is
        // killed. The start ticks are checked with the ID because the system can give a finished
        // process's number to another one.
        if (load_machine(settings(), m) == 0 && vm_process_alive(m.vm_pid, m.vm_start_ticks))
            kill(m.vm_pid, SIGKILL);
        SimTest::TearDown();
    }
    std::string settings() const { return slot + "/velto_test/velto_test.vbox"; }
    // Sets the field without going through any command, so a test can have a "saved" machine that
    // never ran. The lock is taken before the load and covers the save, so the file cannot change
    // in between under another holder. A failing ASSERT leaves only this function, not the calling
    // test.
    void set_state(SIM_STATE s) {
        SIM_HOME h;
        h.dir = home;
        SIM_LOCK lock;
        ASSERT_EQ(lock.acquire(h), 0);
        SIM_MACHINE m;
        ASSERT_EQ(load_machine(settings(), m), 0);
        m.state = s;
        ASSERT_EQ(save_machine(m), 0);
    }
    SIM_RESULT ok(const std::vector<std::string>& args) {
        SIM_RESULT r = sim(args);
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.all;
        EXPECT_FALSE(contains(r.all, "(0x")) << args[0] << ": " << r.all;
        return r;
    }
    std::string info() { return sim({"showvminfo", "velto_test", "--machinereadable"}).out; }
    bool wait_running() {
        // The wait is bounded: 500 polls with 20 ms between them make 10 seconds of sleep, plus
        // the time the showvminfo calls take.
        for (int i = 0; i < 500; i++) {
            if (contains(info(), "\nVMState=\"running\"\n")) return true;
            usleep(20000);
        }
        return false;
    }
};

TEST_F(ConfigStateTest, SavedVmIsNotMutable) {
    // The controller has to be added before the state changes. Otherwise storageattach below could
    // fail for want of a controller instead of because of the state.
    ok({"storagectl", "velto_test", "--name", "IDE", "--add", "ide"});
    set_state(STATE_SAVED);
    // This same kind of change is accepted while the VM is running, as the next test shows, but
    // not while it is saved.
    SIM_RESULT r = sim({"modifyvm", "velto_test", "--cableconnected1", "on"});
    EXPECT_EQ(r.err,
              "VBoxManage: error: The machine is not mutable (state is Saved)\n"
              "VBoxManage: error: Details: code VBOX_E_INVALID_VM_STATE (0x80bb0002), component "
              "SessionMachine, interface IMachine, callee nsISupports\n"
              "VBoxManage: error: Context: \"COMSETTER(CableConnected)(ValueUnion.f)\" at line "
              "1480 of file VBoxManageModifyVM.cpp\n");
    const std::vector<std::vector<std::string>> refused = {
        {"modifyvm", "velto_test", "--memory", "256"},
        {"storagectl", "velto_test", "--name", "SATA", "--add", "sata"},
        {"storageattach", "velto_test", "--storagectl", "IDE", "--port", "0", "--device", "0",
         "--type", "hdd", "--medium", slot + "/disk.vdi"},
        {"sharedfolder", "add", "velto_test", "--name", "shared", "--hostpath", slot},
    };
    for (const auto& c : refused) {
        r = sim(c);
        EXPECT_TRUE(contains(r.err, "The machine is not mutable (state is Saved)\n"))
            << c[0] << r.err;
        EXPECT_TRUE(contains(r.err, "(0x80bb0002)")) << c[0];
    }
    std::string out = info();
    EXPECT_TRUE(contains(out, "\nmemory=128\n")) << out;
    // IDE is controller 0, so a wrongly added SATA controller would show up as number 1.
    EXPECT_FALSE(contains(out, "storagecontrollername1")) << out;
    // A saved VM can still be forgotten, and its description changed.
    ok({"modifyvm", "velto_test", "--description", "kept"});
    ok({"unregistervm", "velto_test"});
}

TEST_F(ConfigStateTest, RunningVmTakesOnlyRunTimeChanges) {
    ok({"modifyvm", "velto_test", "--nic1", "nat"});
    // The group is created before the start, so that the running VM can be asked to change its
    // limit (allowed) and to remove it (refused).
    ok({"bandwidthctl", "velto_test", "add", "velto_test_net", "--type", "network", "--limit",
        "1024G"});
    SIM_RESULT r = sim({"startvm", "velto_test", "--type", "headless"});
    ASSERT_EQ(r.status, 0) << r.all;
    // The state is polled instead of being taken for granted once startvm has returned.
    ASSERT_TRUE(wait_running()) << info();

    r = sim({"modifyvm", "velto_test", "--memory", "256"});
    EXPECT_TRUE(
        contains(r.err, "VBoxManage: error: The machine is not mutable (state is Running)\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "(0x80bb0002)"));
    ok({"modifyvm", "velto_test", "--cableconnected1", "off"});
    ok({"modifyvm", "velto_test", "--natpf1", ",tcp,127.0.0.1,5000,,80"});
    ok({"modifyvm", "velto_test", "--nicspeed1", "800"});
    ok({"bandwidthctl", "velto_test", "set", "velto_test_net", "--limit", "100K"});
    std::string out = info();
    EXPECT_TRUE(contains(out, "\ncableconnected1=\"off\"\n")) << out;
    EXPECT_TRUE(contains(out, "\nnicspeed1=\"800\"\n")) << out;
    EXPECT_TRUE(contains(out, "\nForwarding(0)=\"tcp_5000_80,tcp,127.0.0.1,5000,,80\"\n")) << out;
    EXPECT_TRUE(contains(out, "\nmemory=128\n")) << out;
    // The listing must show the new limit, so the change made while running is stored and not just
    // accepted.
    EXPECT_EQ(ok({"bandwidthctl", "velto_test", "list"}).out,
              "Name: 'velto_test_net', Type: Network, Limit: 100 Kbytes/sec\n");

    // unregistervm has its own wording for a running machine, and is refused before --delete
    // removes anything: the later commands still find the machine.
    r = sim({"unregistervm", "velto_test", "--delete"});
    EXPECT_EQ(r.err,
              "VBoxManage: error: Cannot unregister the machine 'velto_test' while it is locked\n"
              "VBoxManage: error: Details: code VBOX_E_INVALID_OBJECT_STATE (0x80bb0007), "
              "component MachineWrap, interface IMachine, callee nsISupports\n"
              "VBoxManage: error: Context: \"Unregister(CleanupMode_DetachAllReturnHardDisksOnly, "
              "ComSafeArrayAsOutParam(aMedia))\" at line 155 of file VBoxManageMisc.cpp\n");
    // These commands fail on the session lock with code 0x80bb0007, while modifyvm --memory above
    // failed on the state with 0x80bb0002. The two refusals must not be mixed up.
    for (const std::vector<std::string>& c :
         {std::vector<std::string>{"storagectl", "velto_test", "--name", "IDE", "--add", "ide"},
          {"sharedfolder", "add", "velto_test", "--name", "s", "--hostpath", slot},
          {"bandwidthctl", "velto_test", "remove", "velto_test_net"}}) {
        r = sim(c);
        EXPECT_TRUE(contains(r.err,
                             "The machine 'velto_test' is already locked for a session (or "
                             "being unlocked)\n"))
            << c[0] << ": " << r.err;
        EXPECT_TRUE(contains(r.err, "(0x80bb0007)")) << c[0];
    }
    ok({"controlvm", "velto_test", "poweroff"});
    // There is no polling here, so controlvm poweroff has to return only after the new state can
    // be read.
    EXPECT_TRUE(contains(info(), "\nVMState=\"poweroff\"\n"));
    // The change refused while running now succeeds, which shows that the lock went away with the
    // VM.
    ok({"modifyvm", "velto_test", "--memory", "256"});
    ok({"unregistervm", "velto_test", "--delete"});
}

TEST_F(ConfigStateTest, NatRulesAreNamedAndUnique) {
    ok({"modifyvm", "velto_test", "--natpf1", ",tcp,127.0.0.1,5000,,80"});
    // Neither rule has a name, so both get tcp_5000_80 from the protocol and ports, and the second
    // collides with the first by name.
    SIM_RESULT r = sim({"modifyvm", "velto_test", "--natpf1", ",tcp,127.0.0.1,5000,,80"});
    EXPECT_EQ(r.err,
              "VBoxManage: error: A NAT rule of this name already exists\n"
              "VBoxManage: error: Details: code NS_ERROR_INVALID_ARG (0x80070057), component "
              "NATEngineWrap, interface INATEngine, callee nsISupports\n"
              "VBoxManage: error: Context: \"AddRedirect(Bstr(strName).raw(), proto, "
              "Bstr(strHostIp).raw(), RTStrToUInt16(strHostPort), Bstr(strGuestIp).raw(), "
              "RTStrToUInt16(strGuestPort))\" at line 1886 of file VBoxManageModifyVM.cpp\n");
    ok({"modifyvm", "velto_test", "--natpf1", "ssh,tcp,,2222,,22"});
    // A rule added without a name is deleted by its derived one.
    ok({"modifyvm", "velto_test", "--natpf1", "delete", "tcp_5000_80"});
    std::string out = info();
    // The ssh rule moves from index 1 to 0 after the deletion. The nic2= that follows directly
    // proves that there is no second Forwarding line.
    EXPECT_TRUE(contains(out, "\nForwarding(0)=\"ssh,tcp,,2222,,22\"\nnic2=")) << out;
    EXPECT_TRUE(contains(sim({"modifyvm", "velto_test", "--natpf1", "delete", "nope"}).err,
                         "(0x80070057)"));
    // icmp is not an accepted protocol for a rule, and the message quotes the whole argument, not
    // just the bad field.
    EXPECT_TRUE(contains(sim({"modifyvm", "velto_test", "--natpf1", "x,icmp,,1,,2"}).err,
                         "Invalid --natpf1 argument 'x,icmp,,1,,2'"));
}

// A failing option leaves every option of the call unapplied.
TEST_F(ConfigStateTest, ModifyvmChangesAllOrNothing) {
    // The valid option comes first on purpose: 512 must not be stored when the CPU count after it
    // fails.
    SIM_RESULT r = sim({"modifyvm", "velto_test", "--memory", "512", "--cpus", "0"});
    EXPECT_TRUE(contains(r.err, "Invalid virtual CPU count: 0 (must be in range [1, 64])"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "(0x80070057)"));
    // A bad value for --acpi gives a result code, unlike an unknown option, which is a syntax
    // error.
    EXPECT_TRUE(contains(sim({"modifyvm", "velto_test", "--acpi", "yes"}).err, "(0x80070057)"));
    std::string out = info();
    EXPECT_TRUE(contains(out, "\nmemory=128\n")) << out;
    EXPECT_TRUE(contains(out, "\ncpus=1\n")) << out;
    EXPECT_TRUE(contains(out, "\nacpi=\"on\"\n")) << out;
}

TEST_F(ConfigStateTest, BandwidthLimitsReadTheirUnits) {
    ok({"bandwidthctl", "velto_test", "add", "g", "--type", "network", "--limit", "1"});
    // A capital K, M or G counts bytes, and a number without a suffix means megabytes, so 5 is
    // listed as 5 Mbytes/sec. Small letters count bits in steps of 1000: 8k is 8000 bits, which is
    // 1000 bytes, and 8m is 8000000 bits, or 1000000 bytes. Zero is accepted and listed in plain
    // bytes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1024G", "1024 Gbytes/sec"}, {"5", "5 Mbytes/sec"},    {"100K", "100 Kbytes/sec"},
        {"3M", "3 Mbytes/sec"},       {"8k", "1000 bytes/sec"}, {"8m", "1000000 bytes/sec"},
        {"0", "0 bytes/sec"},
    };
    for (const auto& c : cases) {
        ok({"bandwidthctl", "velto_test", "set", "g", "--limit", c.first});
        EXPECT_EQ(ok({"bandwidthctl", "velto_test", "list"}).out,
                  "Name: 'g', Type: Network, Limit: " + c.second + "\n")
            << c.first;
    }
    // Names are unique across types: a disk group cannot share the name of a network group.
    SIM_RESULT r =
        sim({"bandwidthctl", "velto_test", "add", "g", "--type", "disk", "--limit", "1"});
    EXPECT_TRUE(contains(r.err, "Bandwidth group named 'g' already exists")) << r.err;
    EXPECT_TRUE(contains(r.err, "(0x80bb000c)"));
    ok({"bandwidthctl", "velto_test", "remove", "g"});
    r = sim({"bandwidthctl", "velto_test", "set", "g", "--limit", "1"});
    EXPECT_TRUE(contains(r.err,
                         "VBoxManage: error: Could not find a bandwidth group named 'g'\n"
                         "VBoxManage: error: Details: code VBOX_E_OBJECT_NOT_FOUND (0x80bb0001), "
                         "component BandwidthControlWrap, interface IBandwidthControl"))
        << r.err;
    // With no groups left, list succeeds and prints nothing, not even a heading.
    EXPECT_TRUE(ok({"bandwidthctl", "velto_test", "list"}).out.empty());
}

TEST_F(ConfigStateTest, SharedFolderErrors) {
    // No directory is created at this path in the test, so adding a folder does not require the
    // host path to exist.
    ok({"sharedfolder", "add", "velto_test", "--name", "shared", "--hostpath", slot + "/shared",
        "--readonly", "--automount"});
    // The host path differs from the first one, so it is the name alone that clashes.
    SIM_RESULT r =
        sim({"sharedfolder", "add", "velto_test", "--name", "shared", "--hostpath", slot});
    EXPECT_TRUE(contains(r.err,
                         "VBoxManage: error: Shared folder named 'shared' already exists\n"
                         "VBoxManage: error: Details: code VBOX_E_OBJECT_IN_USE (0x80bb000c)"))
        << r.err;
    r = sim({"sharedfolder", "add", "velto_test", "--name", "rel", "--hostpath", "shared"});
    EXPECT_TRUE(contains(r.err,
                         "VBoxManage: error: Shared folder path 'shared' is not absolute\n"
                         "VBoxManage: error: Details: code NS_ERROR_INVALID_ARG (0x80070057)"))
        << r.err;
    ok({"sharedfolder", "remove", "velto_test", "--name", "shared"});
    EXPECT_FALSE(contains(info(), "SharedFolderNameMachineMapping"));
    // The second removal finds nothing, so removing a folder twice is an error and not silently
    // accepted.
    EXPECT_TRUE(contains(sim({"sharedfolder", "remove", "velto_test", "--name", "shared"}).err,
                         "(0x80bb0001)"));
}

}  // namespace
