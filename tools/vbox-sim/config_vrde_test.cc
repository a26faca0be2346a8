// The remote desktop server's listening address: set with the other vrde
// options, shown by showvminfo, kept in the machine file, and refused while
// the VM runs like the rest of the server's settings.
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "registry.h"
#include "sim_test_util.h"
#include "vm_process.h"

namespace {

class ConfigVrdeTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        SIM_RESULT r =
            sim({"createvm", "--name", "velto_test", "--basefolder", slot, "--register"});
        ASSERT_EQ(r.status, 0) << r.all;
    }
    void TearDown() override {
        SIM_MACHINE m;
        if (load_machine(slot + "/velto_test/velto_test.vbox", m) == 0 &&
            vm_process_alive(m.vm_pid, m.vm_start_ticks))
            kill(m.vm_pid, SIGKILL);
        SimTest::TearDown();
    }
    SIM_RESULT ok(const std::vector<std::string>& args) {
        SIM_RESULT r = sim(args);
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.all;
        EXPECT_FALSE(contains(r.all, "(0x")) << args[0] << ": " << r.all;
        return r;
    }
    std::string info() { return sim({"showvminfo", "velto_test", "--machinereadable"}).out; }
    bool wait_running() {
        for (int i = 0; i < 500; i++) {
            if (contains(info(), "\nVMState=\"running\"\n")) return true;
            usleep(20000);
        }
        return false;
    }
};

TEST_F(ConfigVrdeTest, AddressIsStoredAndShown) {
    ok({"modifyvm", "velto_test", "--vrde", "on"});
    std::string out = info();
    // Without an address the server listens on every interface.
    EXPECT_TRUE(contains(out, "\nvrdeaddress=\"\"\n")) << out;
    EXPECT_TRUE(contains(out, "\nvrdeproperty[TCP/Address]=\"\"\n")) << out;

    ok({"modifyvm", "velto_test", "--vrde", "on", "--vrdeextpack", "default", "--vrdeauthlibrary",
        "default", "--vrdeauthtype", "null", "--vrdeport", "5947", "--vrdeaddress", "127.0.0.1"});
    out = info();
    EXPECT_TRUE(contains(out,
                         "\nvrde=\"on\"\nvrdeport=-1\nvrdeports=\"5947\"\n"
                         "vrdeaddress=\"127.0.0.1\"\nvrdeauthtype=\"null\"\n"))
        << out;
    EXPECT_TRUE(contains(out, "\nvrdeproperty[TCP/Address]=\"127.0.0.1\"\n")) << out;
    // Read back from the machine file by a later invocation, and kept over a
    // change of another setting.
    ok({"modifyvm", "velto_test", "--memory", "256"});
    EXPECT_TRUE(contains(info(), "\nvrdeaddress=\"127.0.0.1\"\n"));
}

TEST_F(ConfigVrdeTest, AddressIsRefusedWhileRunning) {
    ASSERT_EQ(sim({"startvm", "velto_test", "--type", "headless"}).status, 0);
    ASSERT_TRUE(wait_running()) << info();
    SIM_RESULT r = sim({"modifyvm", "velto_test", "--vrdeaddress", "127.0.0.1"});
    EXPECT_EQ(r.err,
              "VBoxManage: error: The machine is not mutable (state is Running)\n"
              "VBoxManage: error: Details: code VBOX_E_INVALID_VM_STATE (0x80bb0002), component "
              "SessionMachine, interface IMachine, callee nsISupports\n"
              "VBoxManage: error: Context: \"SetVRDEProperty(Bstr(\"TCP/Address\").raw(), "
              "Bstr(ValueUnion.psz).raw())\" at line 1480 of file VBoxManageModifyVM.cpp\n");
    ok({"controlvm", "velto_test", "poweroff"});
    EXPECT_TRUE(contains(info(), "\nvrde=\"off\"\n"));
    ok({"modifyvm", "velto_test", "--vrde", "on", "--vrdeaddress", "127.0.0.1"});
    EXPECT_TRUE(contains(info(), "\nvrdeaddress=\"127.0.0.1\"\n"));
}

// A missing value is a mistake in the command line, not a result.
TEST_F(ConfigVrdeTest, AddressWithoutValueIsASyntaxError) {
    EXPECT_EQ(sim({"modifyvm", "velto_test", "--vrdeaddress"}).status, 2);
    EXPECT_TRUE(contains(read_file("home/vbox-sim-syntax-errors.log"), "--vrdeaddress"));
}

}  // namespace
