/*
 * Exercises both kinds of shared segment against the real system: System V segments found by key
 * and files mapped by path. Each success case passes messages or bytes through one mapping and
 * checks them through another or through the system's own record. Failure cases start with a
 * non-null output pointer where they check that it gets cleared, and compare captured standard
 * error with the exact text. The key fixture hands out unused keys and removes their segments
 * afterwards; the file fixture works inside a temporary directory.
 */
#include "runtime/shm_attach.h"

#include <gtest/gtest.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir_test.h"

namespace {

// Rebuilds the line perror writes for err, so expectations follow the system's own error wording.
std::string perror_text(const char* what, int err) {
    return std::string(what) + ": " + strerror(err) + "\n";
}

// Only the permission bits are kept, without the file type; a file that cannot be examined gives
// 0.
mode_t file_mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Returns -1 for a missing file, which keeps it distinct from an empty one at 0.
off_t file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// System V segments are machine-wide: each test takes keys no other process
// uses (they carry the pid) and removes its segments however it ends.
class ShmKeyTest : public ::testing::Test {
  protected:
    void SetUp() override { key = fresh_key(); }
    // Keys that never got a segment are fine here, since destroy_shmem returns 0 when there is
    // nothing to remove.
    void TearDown() override {
        for (int k : keys) EXPECT_EQ(destroy_shmem(k), 0);
    }

    int fresh_key() {
        static int counter = 0;
        for (int tries = 0; tries < 256; tries++) {
            // Bit 30 is fixed, the pid fills bits 8 to 29 and the counter the low 8, so the key
            // stays positive and nonzero. Pid 0x1234 with counter 5 gives 0x40123405. The counter
            // is static, so later tests in the same process move on to new keys.
            int k = 0x40000000 | ((getpid() & 0x3fffff) << 8) | (counter++ & 0xff);
            // Without IPC_CREAT this only looks. ENOENT alone means the key is free; another
            // error, such as denied access, can mean that someone's segment has it.
            if (shmget(k, 0, 0) < 0 && errno == ENOENT) {
                keys.push_back(k);
                return k;
            }
        }
        ADD_FAILURE() << "no free key";
        return 0;
    }

    // The record is zeroed first, so when the lookup or the query fails the caller compares zeros,
    // not stack garbage.
    struct shmid_ds status(int k) {
        struct shmid_ds ds;
        memset(&ds, 0, sizeof(ds));
        EXPECT_EQ(shmctl(shmget(k, 0, 0), IPC_STAT, &ds), 0);
        return ds;
    }

    int key = 0;
    std::vector<int> keys;
    char buf[SHM_MSG_SIZE];
};

TEST_F(ShmKeyTest, CreatedSegmentCarriesMessagesToAnotherProcess) {
    SHM_SEGMENT* seg = nullptr;
    ASSERT_EQ(create_shmem(key, 0, &seg), 0);
    ASSERT_NE(seg, nullptr);
    clear_segment(seg);
    ASSERT_TRUE(send_msg(&seg->channels[SHM_CONTROL], "<quit/>"));

    // The child attaches by key on its own instead of using the parent's pointer, as a job would.
    // Its result names the step that failed: 1 attach, 2 request absent or different, 3 reply not
    // sent, 4 detach.
    int child = run_in_child([this] {
        SHM_SEGMENT* job = nullptr;
        char text[SHM_MSG_SIZE];
        if (attach_shmem(key, &job) != 0) return 1;
        if (!receive_msg(&job->channels[SHM_CONTROL], text) || strcmp(text, "<quit/>") != 0) {
            return 2;
        }
        if (!send_msg(&job->channels[SHM_STATUS], "<current_cpu_time>1.5</current_cpu_time>\n")) {
            return 3;
        }
        return detach_shmem(job) == 0 ? 0 : 4;
    });
    EXPECT_EQ(child, 0);
    EXPECT_FALSE(channel_full(&seg->channels[SHM_CONTROL])) << "the child took the request";
    ASSERT_TRUE(receive_msg(&seg->channels[SHM_STATUS], buf));
    EXPECT_STREQ(buf, "<current_cpu_time>1.5</current_cpu_time>\n");

    struct shmid_ds ds = status(key);
    // The umask does not apply to System V segments, so the full 0660 is expected with no
    // adjustment.
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0660u);
    EXPECT_EQ(ds.shm_segsz, sizeof(SHM_SEGMENT));
    EXPECT_EQ(detach_shmem(seg), 0);
}

TEST_F(ShmKeyTest, CreateSetsTheGroup) {
    // The group must differ from the process's own, which a new segment gets by default; otherwise
    // the check would pass even if the group were never set.
    gid_t group = getgid() == 4242 ? 4243 : 4242;
    void* address = nullptr;
    ASSERT_EQ(create_shmem(key, 4096, static_cast<int>(group), &address), 0);
    EXPECT_NE(address, nullptr);
    struct shmid_ds ds = status(key);
    EXPECT_EQ(ds.shm_perm.gid, group);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0660u);
}

TEST_F(ShmKeyTest, CreateRefusesASizeTheSegmentDoesNotHave) {
    void* address = nullptr;
    ASSERT_EQ(create_shmem(key, 8192, 0, &address), 0);
    // Any non-null value will do: it shows that the failed call resets the pointer.
    void* again = &address;
    testing::internal::CaptureStderr();
    EXPECT_EQ(create_shmem(key, 16384, 0, &again), -144);
    // The retry with 0600 fails for the same reason as the first try, yet only one message
    // appears, because perror runs after both.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              perror_text("shmget", EINVAL) + "shmem size: 16384\n");
    EXPECT_EQ(again, nullptr);
}

TEST_F(ShmKeyTest, AttachOfAMissingSegmentFails) {
    // IPC_PRIVATE too: looked up with a size, it would make a new segment.
    for (int k : {key, static_cast<int>(IPC_PRIVATE)}) {
        // Both calls fail before attaching, so buf is only a non-null marker and is never used as
        // a segment.
        SHM_SEGMENT* seg = reinterpret_cast<SHM_SEGMENT*>(buf);
        void* address = buf;
        testing::internal::CaptureStderr();
        EXPECT_EQ(attach_shmem(k, &seg), -144) << k;
        EXPECT_EQ(attach_shmem(k, &address), -144) << k;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  perror_text("shmget in attach_shmem", ENOENT) +
                      perror_text("shmget in attach_shmem", ENOENT));
        EXPECT_EQ(seg, nullptr);
        EXPECT_EQ(address, nullptr);
    }
}

// The 100 bytes asked for at creation are the size the system compares, so a lookup for at least
// 8192 gives EINVAL. The generic form asks for 0 bytes, which any size satisfies.
TEST_F(ShmKeyTest, ClientSegmentFormRefusesASmallSegment) {
    void* address = nullptr;
    ASSERT_EQ(create_shmem(key, 100, 0, &address), 0);
    SHM_SEGMENT* seg = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(attach_shmem(key, &seg), -144);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              perror_text("shmget in attach_shmem", EINVAL));
    EXPECT_EQ(seg, nullptr);
    EXPECT_EQ(attach_shmem(key, &address), 0) << "the generic form takes any size";
}

TEST_F(ShmKeyTest, DestroyRemovesTheSegmentAndAcceptsAMissingOne) {
    EXPECT_EQ(destroy_shmem(key), 0);
    SHM_SEGMENT* seg = nullptr;
    ASSERT_EQ(create_shmem(key, 0, &seg), 0);
    EXPECT_EQ(destroy_shmem(key), 0);
    // Removal takes the key away at once, although seg is still attached; the next destroy_shmem
    // therefore finds nothing and returns 0.
    EXPECT_LT(shmget(key, 0, 0), 0);
    EXPECT_EQ(destroy_shmem(key), 0);
    // Still usable until detached.
    EXPECT_TRUE(send_msg(&seg->channels[SHM_STATUS], "x"));
    EXPECT_EQ(detach_shmem(seg), 0);
}

TEST_F(ShmKeyTest, PrintInfoDescribesTheSegment) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(print_shmem_info(key), -144);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    SHM_SEGMENT* seg = nullptr;
    ASSERT_EQ(create_shmem(key, 0, &seg), 0);
    char expected[128];
    // One attachment is expected because create_shmem attaches the segment itself and nothing else
    // has attached it.
    snprintf(expected, sizeof(expected), "shmem key: %x\t\tid: %d, size: 8192, nattach: 1\n",
             static_cast<unsigned>(key), shmget(key, 0, 0));
    testing::internal::CaptureStderr();
    EXPECT_EQ(print_shmem_info(key), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

class ShmFileTest : public TempDirTest {
  protected:
    char buf[SHM_MSG_SIZE];
};

TEST_F(ShmFileTest, CreatedFileCarriesMessagesToAnotherMapping) {
    std::string file = path("velto_mmap_file");
    SHM_SEGMENT* client = nullptr;
    SHM_SEGMENT* job = nullptr;
    ASSERT_EQ(create_shmem_mmap(file.c_str(), &client), 0);
    // The new file starts empty and gets its length from a single byte written at offset 8191.
    EXPECT_EQ(file_size(file), 8192);
    ASSERT_EQ(attach_shmem_mmap(file.c_str(), &job), 0);
    // Two different addresses prove that the messages below travel through the shared file and not
    // through one common mapping.
    ASSERT_NE(job, client);

    ASSERT_TRUE(send_msg(&client->channels[SHM_HEARTBEAT], "<heartbeat/>\n"));
    ASSERT_TRUE(receive_msg(&job->channels[SHM_HEARTBEAT], buf));
    EXPECT_STREQ(buf, "<heartbeat/>\n");
    EXPECT_FALSE(channel_full(&client->channels[SHM_HEARTBEAT]));
    ASSERT_TRUE(send_msg(&job->channels[SHM_TRICKLE_UP], "<have_new_trickle_up/>\n"));
    ASSERT_TRUE(receive_msg(&client->channels[SHM_TRICKLE_UP], buf));
    EXPECT_STREQ(buf, "<have_new_trickle_up/>\n");

    EXPECT_EQ(detach_shmem_mmap(job, sizeof(SHM_SEGMENT)), 0);
    EXPECT_EQ(detach_shmem_mmap(client, sizeof(SHM_SEGMENT)), 0);
}

TEST_F(ShmFileTest, CreatedFileIsOwnerAndGroupOnlyWhateverTheUmask) {
    for (mode_t mask : {0000, 0022, 0077}) {
        // Each mask needs a file of its own, because permissions are set only on a file the call
        // creates. Mask 0077 would cut the requested 0660 to 0600 without that step.
        std::string file = path("segment_" + std::to_string(mask));
        mode_t previous = umask(mask);
        void* address = nullptr;
        int retval = create_shmem_mmap(file.c_str(), 4096, &address);
        // The umask belongs to the whole process, so it is restored before an assertion can leave
        // the test.
        umask(previous);
        ASSERT_EQ(retval, 0) << mask;
        EXPECT_EQ(file_mode(file), 0660u) << mask;
        EXPECT_EQ(detach_shmem_mmap(address, 4096), 0);
    }
}

TEST_F(ShmFileTest, ExistingFileKeepsItsLengthContentAndMode) {
    std::string longer(10000, 'L');
    std::string shorter(100, 'S');
    write_file("long", longer);
    write_file("short", shorter);
    // Mode 0640 differs from the 0660 of a created file, so a wrongly applied chmod would show.
    ASSERT_EQ(chmod(path("long").c_str(), 0640), 0);

    void* address = nullptr;
    ASSERT_EQ(create_shmem_mmap(path("long").c_str(), 8192, &address), 0);
    EXPECT_EQ(file_size(path("long")), 10000);
    EXPECT_EQ(file_mode(path("long")), 0640u);
    EXPECT_EQ(std::string(static_cast<char*>(address), 8192), longer.substr(0, 8192));
    EXPECT_EQ(detach_shmem_mmap(address, 8192), 0);

    // A shorter one grows to the size asked, its bytes kept, the rest zero.
    ASSERT_EQ(create_shmem_mmap(path("short").c_str(), 8192, &address), 0);
    EXPECT_EQ(file_size(path("short")), 8192);
    // The 8092 zeros are 8192 less the 100 bytes kept; the gap before the last written byte reads
    // as zero.
    EXPECT_EQ(std::string(static_cast<char*>(address), 8192), shorter + std::string(8092, '\0'));
    EXPECT_EQ(detach_shmem_mmap(address, 8192), 0);
}

TEST_F(ShmFileTest, UnusableFilesAreRefusedWithoutAMessage) {
    write_file("empty", "");
    write_file("short", std::string(100, 's'));
    ASSERT_EQ(mkdir(path("dir").c_str(), 0700), 0);

    testing::internal::CaptureStderr();
    // These fail at different points: the missing file and the directory cannot be opened
    // read-write, while the empty file opens and is refused for its length.
    for (const char* name : {"missing", "empty", "dir"}) {
        void* address = buf;
        EXPECT_EQ(attach_shmem_mmap(path(name).c_str(), &address), -144) << name;
        EXPECT_EQ(address, nullptr) << name;
    }
    SHM_SEGMENT* seg = reinterpret_cast<SHM_SEGMENT*>(buf);
    EXPECT_EQ(attach_shmem_mmap(path("short").c_str(), &seg), -144) << "shorter than a segment";
    EXPECT_EQ(seg, nullptr);

    void* address = buf;
    // Size 0 is rejected before the file is opened, which is why no file is left behind.
    EXPECT_EQ(create_shmem_mmap(path("new").c_str(), 0, &address), -144);
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(file_size(path("new")), -1) << "size 0 creates nothing";
    address = buf;
    // Creating the file does not create its parent directory, so the open fails.
    EXPECT_EQ(create_shmem_mmap(path("no_dir/file").c_str(), 8192, &address), -144);
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
