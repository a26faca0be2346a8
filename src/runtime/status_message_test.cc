/*
 * Compares the status texts character by character, then sends reports through a real mapped
 * segment. The text tests need no runtime state, since both builders work from their arguments
 * alone. The channel test makes its reports inside run_in_child and reads the channel afterwards
 * from outside, playing the client's part.
 */
#include "runtime/status_message.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/runtime.h"
#include "runtime/shm_attach.h"
#include "support/child_process.h"
#include "support/temp_dir_test.h"

namespace {

TEST(RuntimeStatusTextTest, JobStatusCarriesItsArgumentsUnchanged) {
    EXPECT_EQ(app_status_text(123.5, 100, 0.25, 0, 0, 0),
              "<current_cpu_time>1.235000e+02</current_cpu_time>\n"
              "<checkpoint_cpu_time>1.000000e+02</checkpoint_cpu_time>\n"
              "<fraction_done>2.500000e-01</fraction_done>\n");
    EXPECT_EQ(app_status_text(0.001, 0, 1, 4711, 1536.5, 2e6),
              "<current_cpu_time>1.000000e-03</current_cpu_time>\n"
              "<checkpoint_cpu_time>0.000000e+00</checkpoint_cpu_time>\n"
              "<fraction_done>1.000000e+00</fraction_done>\n"
              "<other_pid>4711</other_pid>\n"
              "<bytes_sent>1536.500000</bytes_sent>\n"
              "<bytes_received>2000000.000000</bytes_received>\n");
    // The job's fraction is passed on even when negative, unlike the timer's, which is then left
    // out. The two byte counts are independent: a zero sent count does not suppress the received
    // one.
    EXPECT_EQ(app_status_text(1, 1, -1, 0, 0, 7),
              "<current_cpu_time>1.000000e+00</current_cpu_time>\n"
              "<checkpoint_cpu_time>1.000000e+00</checkpoint_cpu_time>\n"
              "<fraction_done>-1.000000e+00</fraction_done>\n"
              "<bytes_received>7.000000</bytes_received>\n");
}

// The range is a quarter wide and starts at 0.5, so half of it lands on 0.5 + 0.5 * 0.25 = 0.625.
// The received count stays at its default of 0 and has no line in the text.
TEST(RuntimeStatusTextTest, TimerStatusMapsTheFractionIntoItsRange) {
    TIMER_STATUS_VALUES v;
    v.cpu_time = 3600.25;
    v.checkpoint_cpu_time = 3000;
    v.want_network = true;
    v.fraction_done = 0.5;
    v.fraction_done_start = 0.5;
    v.fraction_done_end = 0.75;
    v.bytes_sent = 10;
    EXPECT_EQ(timer_status_text(v),
              "<current_cpu_time>3.600250e+03</current_cpu_time>\n"
              "<checkpoint_cpu_time>3.000000e+03</checkpoint_cpu_time>\n"
              "<want_network>1</want_network>\n"
              "<fraction_done>6.250000e-01</fraction_done>\n"
              "<bytes_sent>10.000000</bytes_sent>\n");
}

TEST(RuntimeStatusTextTest, TimerStatusLeavesOutAnUnreportedFraction) {
    TIMER_STATUS_VALUES v;
    v.cpu_time = 1;
    v.checkpoint_cpu_time = 0.5;
    v.fraction_done = -1;
    v.bytes_received = 0.5;
    EXPECT_EQ(timer_status_text(v),
              "<current_cpu_time>1.000000e+00</current_cpu_time>\n"
              "<checkpoint_cpu_time>5.000000e-01</checkpoint_cpu_time>\n"
              "<bytes_received>0.500000</bytes_received>\n");
    // Zero lies on the reporting side of the boundary: a job that has just started does report its
    // fraction.
    v.fraction_done = 0;
    EXPECT_NE(timer_status_text(v).find("<fraction_done>0.000000e+00</fraction_done>\n"),
              std::string::npos);
}

class RuntimeStatusReportTest : public SlotDirTest {};

TEST_F(RuntimeStatusReportTest, FullChannelDropsTheReportAndKeepsTheWaitingMessage) {
    SHM_SEGMENT* client = nullptr;
    ASSERT_EQ(create_shmem_mmap("velto_mmap_file", &client), 0);
    // The body's result says whether any expectation in it failed, so the check on status below
    // covers those expectations too.
    int status = run_in_child([&] {
        EXPECT_EQ(report_app_status(1, 1, 0.5), 0);  // standalone: counts as sent
        set_runtime_segment(client);
        EXPECT_EQ(report_app_status(123.5, 100, 0.25), 0);
        // The first report is still unread, so both later ones are refused, whichever of the two
        // functions sends them.
        EXPECT_EQ(report_app_status(200, 150, 0.5), -103);
        EXPECT_EQ(report_app_status_ex(200, 150, 0.5, 9, 0, 0), -103);
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(status, 0);
    char buf[SHM_MSG_SIZE];
    // The waiting message must be the first report, unchanged by the refused ones.
    ASSERT_TRUE(receive_msg(&client->channels[SHM_STATUS], buf));
    EXPECT_STREQ(buf,
                 "<current_cpu_time>1.235000e+02</current_cpu_time>\n"
                 "<checkpoint_cpu_time>1.000000e+02</checkpoint_cpu_time>\n"
                 "<fraction_done>2.500000e-01</fraction_done>\n");
    detach_shmem_mmap(client, sizeof(SHM_SEGMENT));
}

}  // namespace
