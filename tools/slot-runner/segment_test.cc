/*
 * Checks that a job can reach the runner's segment in both its forms, a System V key and a mapped
 * file in the slot. The tests create the segment on the client's side, attach it a second time as
 * the job would, pass messages through the channels, then destroy it and look for leftovers.
 */
#include "segment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "runtime/shm_attach.h"
#include "support/temp_dir_test.h"

class RunnerSegmentTest : public TempDirTest {};

// What the job attaches (by key, or by the file) is the runner's segment:
// a message crosses in each direction, and removal leaves nothing behind.
TEST_F(RunnerSegmentTest, SystemVSegmentHasAFreshKeyAndIsRemoved) {
    CLIENT_SEGMENT a, b;
    ASSERT_EQ(create_client_segment(false, dir, a), 0);
    // A second segment while the first still lives: the key already taken by a must not be handed
    // out again.
    ASSERT_EQ(create_client_segment(false, dir, b), 0);
    EXPECT_FALSE(a.mmap);
    EXPECT_GT(a.key, 0);
    EXPECT_NE(a.key, b.key);
    EXPECT_EQ(destroy_client_segment(b), 0);

    SHM_SEGMENT* job = nullptr;
    ASSERT_EQ(attach_shmem(a.key, &job), 0);
    EXPECT_TRUE(send_msg(channel(a, SHM_CONTROL), "<quit/>"));
    char buf[SHM_MSG_SIZE];
    ASSERT_TRUE(receive_msg(&job->channels[SHM_CONTROL], buf));
    EXPECT_STREQ(buf, "<quit/>");
    EXPECT_TRUE(send_msg(&job->channels[SHM_STATUS], "<fraction_done>1</fraction_done>"));
    ASSERT_TRUE(receive_msg(channel(a, SHM_STATUS), buf));
    EXPECT_STREQ(buf, "<fraction_done>1</fraction_done>");
    detach_shmem(job);

    // Saved before the struct is destroyed, to try the old key afterwards.
    int key = a.key;
    EXPECT_EQ(destroy_client_segment(a), 0);
    EXPECT_EQ(a.seg, nullptr);
    // Keeps anything the failing attach prints out of the test's output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(attach_shmem(key, &job), -144);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(destroy_client_segment(a), 0);  // twice is harmless
}

TEST_F(RunnerSegmentTest, FileSegmentIsVeltoMmapFileStartingEmpty) {
    // Filler other than zero, so that the empty channels below prove the old content was cleared
    // and not just mapped again.
    write_file("velto_mmap_file", std::string(8192, 'x'));  // a previous job's
    CLIENT_SEGMENT s;
    ASSERT_EQ(create_client_segment(true, dir, s), 0);
    EXPECT_TRUE(s.mmap);
    EXPECT_EQ(s.path, path("velto_mmap_file"));
    for (int i = 0; i < SHM_NUM_CHANNELS; i++) EXPECT_FALSE(channel_full(channel(s, i))) << i;

    SHM_SEGMENT* job = nullptr;
    ASSERT_EQ(attach_shmem_mmap(path("velto_mmap_file").c_str(), &job), 0);
    EXPECT_TRUE(send_msg(&job->channels[SHM_TRICKLE_UP], "<have_new_trickle_up/>\n"));
    char buf[SHM_MSG_SIZE];
    ASSERT_TRUE(receive_msg(channel(s, SHM_TRICKLE_UP), buf));
    EXPECT_STREQ(buf, "<have_new_trickle_up/>\n");
    detach_shmem_mmap(job, sizeof(SHM_SEGMENT));

    EXPECT_EQ(destroy_client_segment(s), 0);
    EXPECT_NE(access(path("velto_mmap_file").c_str(), F_OK), 0);
}
