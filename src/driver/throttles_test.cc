/*
 * Checks the user's limits at two levels: the arithmetic that turns preferences into a percentage
 * and a KB/s figure, and the commands apply_throttles sends to a simulated VirtualBox. The command
 * tests call start_vm first, then apply, which returns just the commands of that one call.
 * Teardown powers the VM off if it was started.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "controller/sim_vm_test_util.h"
#include "controller/vbox_output.h"
#include "controller/vbox_vm.h"
#include "driver/guest_services.h"
#include "support/log_capture.h"
#include "support/vbox_sim_fixture.h"

namespace {

using TEXTS = std::vector<std::string>;
using ARGS = std::vector<std::string>;

// start_vm: a running VM "velto_test" with its bandwidth group, on a version
// that has bandwidth groups.
class ThrottlesTest : public VboxSimTest {
  protected:
    void start_vm() {
        // The version is set twice, for the simulated program and for the controller's own copy,
        // so that both agree.
        set_faults("version 7.0.14r161095\n");
        vm.version_text = vbox_version_text("7.0.14r161095");
        vm.vm_identifier = "velto_test";
        ASSERT_EQ(sim_run("createvm --name velto_test --basefolder \"" + slot +
                          "\" --ostype Linux26_64 --register"),
                  0);
        ASSERT_EQ(
            sim_run("bandwidthctl velto_test add velto_test_net --type network --limit 1024G"), 0);
        ASSERT_EQ(sim_run("startvm velto_test --type headless"), 0);
        // Set last: a failed assertion above returns early, and teardown then does not power off a
        // VM that never ran. Callers wrap this method in ASSERT_NO_FATAL_FAILURE to stop as well.
        started = true;
    }
    void TearDown() override {
        if (started) sim_run("controlvm velto_test poweroff");
        VboxSimTest::TearDown();
    }

    // The argument vectors of the runs apply_throttles made.
    std::vector<ARGS> apply(double cpu, double up, double down, TEXTS& lines) {
        init_data.global_prefs.cpu_usage_limit = cpu;
        init_data.global_prefs.max_bytes_sec_up = up;
        init_data.global_prefs.max_bytes_sec_down = down;
        // calls() also holds the set-up commands, so the count taken here marks where the new ones
        // begin.
        size_t before = calls().size();
        lines = log_texts([&] { apply_throttles(init_data, vm); });
        std::vector<ARGS> made;
        std::vector<SIM_CALL_ARGS> all = calls();
        for (size_t i = before; i < all.size(); i++) made.push_back(all[i].args);
        return made;
    }

    vboxmanage::VBOX_VM vm;
    APP_INIT_DATA init_data;
    bool started = false;
};

// Fractions are cut, not rounded: 99.99 gives 99, since 100 would mean no cap. Nonzero values
// below 1, negative ones included, give 1.
TEST_F(ThrottlesTest, CpuCapFromTheLimit) {
    struct {
        double limit;
        int percent;
    } cases[] = {{0, 100},   {0.5, 1}, {75.9, 75},  {1, 1},    {100, 100},
                 {150, 100}, {-5, 1},  {99.99, 99}, {NAN, 100}};
    for (const auto& c : cases) EXPECT_EQ(cpu_usage_percent(c.limit), c.percent) << c.limit;
}

// The smaller rate is divided by 1024 and cut: 50000 / 1024 = 48.8 gives 48, and 2047 gives 1. A
// rate of 0 counts as absent, so the other one decides. 1e15 is still beyond an int after the
// division and is held at INT_MAX.
TEST_F(ThrottlesTest, NetworkLimitIsTheSmallerNonZeroRate) {
    struct {
        double up;
        double down;
        int kilobytes;
    } cases[] = {
        {100000, 50000, 48},
        {0, 0, 0},
        {0, 50000, 48},
        {50000, 0, 48},
        {2048, 4096, 2},
        {4096, 4096, 4},
        {4096, 2047, 1},
        // Below 1 KB/s is still a limit; 0 would lift it.
        {500, 0, 1},
        // Negative rates are no limit.
        {-1, 0, 0},
        {-1, 2048, 2},
        {1e15, 0, INT_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(network_limit_kbps(c.up, c.down), c.kilobytes) << c.up << " " << c.down;
}

TEST_F(ThrottlesTest, PreferencesSetTheCapAndTheBandwidth) {
    ASSERT_NO_FATAL_FAILURE(start_vm());
    TEXTS lines;
    // The CPU cap goes first, then the bandwidth; the vectors are compared in that order.
    EXPECT_EQ(apply(0.5, 100000, 50000, lines),
              (std::vector<ARGS>{{"-q", "controlvm", "velto_test", "cpuexecutioncap", "1"},
                                 {"-q", "bandwidthctl", "velto_test", "set", "velto_test_net",
                                  "--limit", "48K"}}));
    EXPECT_EQ(lines, (TEXTS{"Setting CPU throttle for VM. (1%)",
                            "Setting network throttle for VM. (48KB)"}));
}

TEST_F(ThrottlesTest, NoNetworkLimitLeavesTheEarlierOne) {
    ASSERT_NO_FATAL_FAILURE(start_vm());
    TEXTS lines;
    // Puts a 4 KB limit in force first, so the next call has an earlier limit it could disturb.
    apply(75.9, 0, 4096, lines);
    EXPECT_EQ(apply(0, 0, 0, lines),
              (std::vector<ARGS>{{"-q", "controlvm", "velto_test", "cpuexecutioncap", "100"}}));
    EXPECT_EQ(lines, TEXTS{"Setting CPU throttle for VM. (100%)"});
    std::string info;
    // Reads the cap back from the simulated VM, which shows that the command took effect and was
    // not merely sent.
    ASSERT_EQ(sim_run("showvminfo velto_test --machinereadable", &info), 0);
    EXPECT_NE(info.find("cpuexecutioncap=100\n"), std::string::npos) << info;
}

}  // namespace
