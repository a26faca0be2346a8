#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controller/vbox_vm.h"
#include "driver/loop_network.h"
#include "driver/loop_running.h"
#include "runtime/runtime_state.h"
#include "runtime/runtime_status.h"
#include "runtime/shm_segment.h"
#include "support/temp_dir_test.h"

namespace {

// The runtime attached to a segment the test owns; the test is the client,
// taking one status message a second as the real one does. The job has no
// duration, no trickles and no network steps of its own, so the iterations
// run no VBoxManage command.
class LoopStatusReportTest : public SlotDirTest {
  protected:
    void SetUp() override {
        SlotDirTest::SetUp();
        set_runtime_segment(&segment);
        runtime_status().reread_app_info = 0;
        state.vm = std::make_unique<vboxmanage::VBOX_VM>();
    }
    void TearDown() override {
        set_runtime_segment(nullptr);
        SlotDirTest::TearDown();
    }

    // The status messages the client takes over `iterations` running seconds.
    std::vector<std::string> received(int iterations) {
        std::vector<std::string> messages;
        for (int i = 0; i < iterations; i++) {
            state.loop_count = 10 * i + 1;  // no CPU-time refresh or relay this second
            run_running_steps(state);
            run_network_steps(state);
            char buf[SHM_MSG_SIZE];
            if (receive_msg(&segment.channels[SHM_STATUS], buf)) messages.push_back(buf);
        }
        return messages;
    }

    SHM_SEGMENT segment{};
    DRIVER_STATE state;
};

// The channel holds one message: the running report and a network report in
// the same second would leave the totals behind for ever.
TEST_F(LoopStatusReportTest, WaitingTrafficTotalsTakeThePlainReportsPlace) {
    state.bytes_sent_total = 4096;
    state.bytes_received_total = 65536;
    state.report_network_bytes = true;
    state.vm->vm_pid = 4242;

    std::vector<std::string> messages = received(3);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_NE(messages[0].find("<bytes_sent>4096.000000</bytes_sent>\n"), std::string::npos)
        << messages[0];
    EXPECT_NE(messages[0].find("<bytes_received>65536.000000</bytes_received>\n"),
              std::string::npos)
        << messages[0];
    EXPECT_NE(messages[0].find("<other_pid>4242</other_pid>\n"), std::string::npos);
    EXPECT_FALSE(state.report_network_bytes);
    // Once delivered, the plain report is back.
    EXPECT_EQ(messages[1].find("<bytes_sent>"), std::string::npos) << messages[1];
    EXPECT_EQ(messages[2].find("<bytes_sent>"), std::string::npos) << messages[2];
}

// A full channel keeps the totals waiting for the next second.
TEST_F(LoopStatusReportTest, TotalsWaitWhileTheClientHasNotTakenTheLastReport) {
    state.bytes_sent_total = 100;
    state.report_network_bytes = true;
    ASSERT_TRUE(send_msg(&segment.channels[SHM_STATUS], "earlier"));
    state.loop_count = 1;
    run_running_steps(state);
    run_network_steps(state);
    EXPECT_TRUE(state.report_network_bytes);

    std::vector<std::string> messages = received(2);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "earlier");
    EXPECT_NE(messages[1].find("<bytes_sent>100.000000</bytes_sent>"), std::string::npos)
        << messages[1];
    EXPECT_FALSE(state.report_network_bytes);
}

}  // namespace
