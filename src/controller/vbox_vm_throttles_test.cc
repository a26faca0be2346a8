/*
 * Checks the CPU cap, network limit, network cable and traffic counters of VBOX_VM against a
 * simulated VBoxManage. A test calls a setter or counter on vm, then compares the log text, the
 * raw command line in the replay file and the parsed arguments from calls(), and where it can
 * reads the setting back through showvminfo. The cap and the counters are tested on a started VM,
 * the network limit and cable on one that is only registered. Failures are brought about by an
 * unknown VM name or a rule given to set_faults.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "controller/sim_vm_test_util.h"
#include "controller/vbox_output.h"
#include "controller/vbox_vm.h"
#include "support/log_capture.h"
#include "support/vbox_sim_fixture.h"

namespace {

using TEXTS = std::vector<std::string>;
using ARGS = std::vector<std::string>;

// A registered VM "velto_test" in the slot, addressed by its name.
class VboxVmThrottlesTest : public VboxSimTest {
  protected:
    void SetUp() override {
        VboxSimTest::SetUp();
        // Also the stem of the bandwidth group's name: set_network_usage appends "_net" to it.
        vm.vm_identifier = "velto_test";
        ASSERT_EQ(sim("createvm --name velto_test --basefolder \"" + slot +
                      "\" --ostype Linux26_64 --register"),
                  0);
    }
    void TearDown() override {
        // A VM process must not outlive the test, whatever failed.
        if (started) sim("controlvm velto_test poweroff");
        VboxSimTest::TearDown();
    }

    // Runs the stand-in outside the wrapper's trace. The text is the test's
    // own, so it is a literal piece.
    int sim(const std::string& command, std::string* output = nullptr) {
        return sim_run(command, output);
    }
    void start_vm() {
        ASSERT_EQ(sim("startvm velto_test --type headless"), 0);
        // Reached only when the start succeeded, since a failed ASSERT returns first; TearDown
        // then has no VM to power off.
        started = true;
    }
    // The VM's machine-readable settings.
    std::string vm_info() {
        std::string info;
        EXPECT_EQ(sim("showvminfo velto_test --machinereadable", &info), 0);
        return info;
    }
    bool vm_info_has(const std::string& line) {
        // The newline closes the match, so "cpuexecutioncap=50" is not found in a line that reads
        // "cpuexecutioncap=500".
        return vm_info().find(line + "\n") != std::string::npos;
    }

    std::string replay() const { return read_file("slot/vbox_replay.txt"); }
    void forget_replay() const { unlink(path("slot/vbox_replay.txt").c_str()); }

    vboxmanage::VBOX_VM vm;
    bool started = false;
};

TEST_F(VboxVmThrottlesTest, CpuCap) {
    start_vm();
    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.set_cpu_usage(50), 0); });
    EXPECT_EQ(lines, TEXTS{"Setting CPU throttle for VM. (50%)"});
    // The raw line keeps the quotes and the space that ends the command; the parsed arguments
    // below have neither.
    EXPECT_EQ(replay(), "VBoxManage -q controlvm \"velto_test\" cpuexecutioncap 50 \n");
    EXPECT_EQ(calls().back().args,
              (ARGS{"-q", "controlvm", "velto_test", "cpuexecutioncap", "50"}));
    // Read back from the VM, to show that the command took effect and was not merely sent.
    EXPECT_TRUE(vm_info_has("cpuexecutioncap=50"));
}

TEST_F(VboxVmThrottlesTest, NetworkLimitFollowsTheVersion) {
    // set_network_usage changes the group but does not create it, so the test has to add it. The
    // name must be the identifier plus "_net".
    ASSERT_EQ(sim("bandwidthctl velto_test add velto_test_net --type network --limit 1024G"), 0);
    // The version test is strict, so 4.2.0 itself still takes the modifyvm path and 4.3.12 the
    // bandwidthctl one. A limit of 0 means no cap: it is passed on as 0 to --nicspeed1 but turned
    // into 1024G for the group.
    struct CASE {
        const char* version;
        int kilobytes;
        std::string log;
        std::string line;
        ARGS args;
    } cases[] = {
        {"4.2.0",
         512,
         "Setting network throttle for VM. (512KB)",
         "VBoxManage -q modifyvm \"velto_test\" --nicspeed1 512 ",
         {"-q", "modifyvm", "velto_test", "--nicspeed1", "512"}},
        {"4.2.0",
         0,
         "Setting network throttle for VM. (1024GB)",
         "VBoxManage -q modifyvm \"velto_test\" --nicspeed1 0 ",
         {"-q", "modifyvm", "velto_test", "--nicspeed1", "0"}},
        {"4.3.12r93733",
         512,
         "Setting network throttle for VM. (512KB)",
         "VBoxManage -q bandwidthctl \"velto_test\" set \"velto_test_net\" --limit 512K ",
         {"-q", "bandwidthctl", "velto_test", "set", "velto_test_net", "--limit", "512K"}},
        {"4.3.12r93733",
         0,
         "Setting network throttle for VM. (1024GB)",
         "VBoxManage -q bandwidthctl \"velto_test\" set \"velto_test_net\" --limit 1024G ",
         {"-q", "bandwidthctl", "velto_test", "set", "velto_test_net", "--limit", "1024G"}},
        {"7.0.14r161095",
         2048,
         "Setting network throttle for VM. (2048KB)",
         "VBoxManage -q bandwidthctl \"velto_test\" set \"velto_test_net\" --limit 2048K ",
         {"-q", "bandwidthctl", "velto_test", "set", "velto_test_net", "--limit", "2048K"}},
    };
    for (const CASE& c : cases) {
        set_faults(std::string("version ") + c.version + "\n");
        // The controller chooses its command by version_text, while the rule above sets the
        // version of the simulator. Both are changed together so that the two agree.
        vm.version_text = vbox_version_text(c.version);
        forget_replay();
        TEXTS lines = log_texts([&] { EXPECT_EQ(vm.set_network_usage(c.kilobytes), 0) << c.line; });
        EXPECT_EQ(lines, TEXTS{c.log});
        EXPECT_EQ(replay(), c.line + "\n");
        EXPECT_EQ(calls().back().args, c.args);
    }
    // The second case set the speed from 512 back to 0, and the later ones go through the
    // bandwidth group, so 0 must still be there at the end.
    EXPECT_TRUE(vm_info_has("nicspeed1=\"0\""));
}

// Off comes before on, so the second case has to undo a state the first one really set.
TEST_F(VboxVmThrottlesTest, CableOnAndOff) {
    struct CASE {
        bool enabled;
        std::string log;
        std::string line;
        const char* state;
    } cases[] = {
        {false, "Disabling network access for VM.",
         "VBoxManage -q modifyvm \"velto_test\" --cableconnected1 off ", "off"},
        {true, "Enabling network access for VM.",
         "VBoxManage -q modifyvm \"velto_test\" --cableconnected1 on ", "on"},
    };
    for (const CASE& c : cases) {
        forget_replay();
        TEXTS lines = log_texts([&] { EXPECT_EQ(vm.set_network_access(c.enabled), 0); });
        EXPECT_EQ(lines, TEXTS{c.log});
        // The flag is the reverse of the request: false leaves network_suspended true.
        EXPECT_EQ(vm.network_suspended, !c.enabled);
        EXPECT_EQ(replay(), c.line + "\n");
        EXPECT_EQ(calls().back().args,
                  (ARGS{"-q", "modifyvm", "velto_test", "--cableconnected1", c.state}));
        EXPECT_TRUE(vm_info_has(std::string("cableconnected1=\"") + c.state + "\""));
    }
}

TEST_F(VboxVmThrottlesTest, CableOffMarksTheNetworkSuspendedEvenOnFailure) {
    // Retried: five pauses of a second.
    vm.vm_identifier = "no_such_vm";
    TEXTS lines = log_texts([&] { EXPECT_NE(vm.set_network_access(false), 0); });
    // set_network_access sets the flag before it runs the command, so the failure cannot undo it.
    EXPECT_TRUE(vm.network_suspended);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Disabling network access for VM.");
    // The 35 characters compared end with "-2", the start of a failure code such as 0x80004005
    // printed as a signed int. The exact code is left open.
    EXPECT_EQ(lines[1].compare(0, 35, "Error in disable network for VM: -2"), 0) << lines[1];

    // The same the other way: the request, not the outcome, sets the flag.
    lines = log_texts([&] { EXPECT_NE(vm.set_network_access(true), 0); });
    // The flag was true from the first half, so false here proves that the failed call changed it.
    EXPECT_FALSE(vm.network_suspended);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Enabling network access for VM.");
}

TEST_F(VboxVmThrottlesTest, ByteCountersOfARunningVm) {
    // Far more received than sent, so the two queries cannot be mixed up.
    write_file("slot/vbox-sim-guest.txt", "net 1000000 10\n");
    start_vm();
    // Negative start values cannot pass for a real count, and they let the loop below run at least
    // once.
    double received = -1;
    double sent = -1;
    // Wait for a good amount of traffic: a first count under load may be tiny.
    for (int i = 0; i < 200 && received < 100000; i++) {
        // With 200 rounds of 50 ms the sleeps add up to 10 seconds at most; after that the checks
        // below decide.
        usleep(50000);
        ASSERT_EQ(vm.network_bytes_received(received), 0);
    }
    // Asked for after the last received query, which fixes the order of the final two commands
    // checked further down.
    ASSERT_EQ(vm.network_bytes_sent(sent), 0);
    EXPECT_GT(received, 0);
    EXPECT_GT(sent, 0);
    // The guest is set to 1000000 against 10, so a factor of 10 leaves ample room for uneven
    // timing yet fails if the patterns are swapped.
    EXPECT_GT(received, 10 * sent);

    std::string last_received =
        "VBoxManage -q debugvm \"velto_test\" statistics --pattern \"/Devices/*/ReceiveBytes\" \n";
    std::string sent_line =
        "VBoxManage -q debugvm \"velto_test\" statistics --pattern \"/Devices/*/TransmitBytes\" \n";
    std::string text = replay();
    // The sizes are unsigned, so without this check a short replay would make the subtraction
    // below wrap around.
    ASSERT_GE(text.size(), last_received.size() + sent_line.size());
    // The number of polls varies from run to run, so only the tail of the replay is compared.
    EXPECT_EQ(text.substr(text.size() - last_received.size() - sent_line.size()),
              last_received + sent_line);
    std::vector<SIM_CALL_ARGS> all = calls();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2].args, (ARGS{"-q", "debugvm", "velto_test", "statistics",
                                              "--pattern", "/Devices/*/ReceiveBytes"}));
    EXPECT_EQ(all.back().args, (ARGS{"-q", "debugvm", "velto_test", "statistics", "--pattern",
                                     "/Devices/*/TransmitBytes"}));
}

TEST_F(VboxVmThrottlesTest, FailedCounterQueryLeavesTheValue) {
    // Retried: five pauses of a second.
    set_faults("on debugvm do error E_ACCESSDENIED 0x80070005 Access denied\n");
    // A fraction cannot come from a sum of whole byte counts, so an overwritten value would be
    // noticed.
    double received = 123.5;
    // The error output of the failing query is caught and dropped; this test looks only at the
    // code and the value.
    testing::internal::CaptureStderr();
    EXPECT_EQ(vm.network_bytes_received(received), static_cast<int>(0x80070005u));
    testing::internal::GetCapturedStderr();
    // counter_total returns before it assigns bytes, so the value is untouched and an exact
    // comparison of doubles is fine.
    EXPECT_EQ(received, 123.5);
}

}  // namespace
