/*
 * Checks the segment files in a real directory: the names they get, their permissions and the null
 * results on failure. The fixture pins the slot in the process-wide init data to 3, so the
 * expected file is velto_graphics_3 unless a test changes the slot itself.
 */
#include "runtime/shm_named.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "runtime/init_data_store.h"
#include "runtime/shm_attach.h"
#include "support/temp_dir_test.h"

namespace {

class ShmNamedTest : public SlotDirTest {
  protected:
    void SetUp() override {
        SlotDirTest::SetUp();
        // The init data outlives the fixture, so the old slot is kept here and put back in
        // TearDown for the tests that follow.
        saved_slot = runtime_init_data().slot;
        runtime_init_data().slot = 3;
    }
    void TearDown() override {
        runtime_init_data().slot = saved_slot;
        SlotDirTest::TearDown();
    }

    int saved_slot = 0;
};

TEST_F(ShmNamedTest, NameCarriesPrefixAndSlot) {
    char name[64];
    EXPECT_EQ(shm_segment_name("graphics", name, sizeof(name)), 0);
    EXPECT_STREQ(name, "velto_graphics_3");

    runtime_init_data().slot = 12;
    EXPECT_EQ(shm_segment_name("graphics", name, sizeof(name)), 0);
    EXPECT_STREQ(name, "velto_graphics_12");

    // Ten bytes hold nine characters and the NUL, so velto_graphics_12 is cut to velto_gra.
    char small[10];
    EXPECT_EQ(shm_segment_name("graphics", small, sizeof(small)), -118);
    EXPECT_STREQ(small, "velto_gra");
}

TEST_F(ShmNamedTest, CreatedSegmentIsSharedThroughItsFile) {
    // Under this mask a new file gets no group bits, so the 0660 checked below can only come from
    // the chmod after creation. The old mask is restored before an assertion can leave the test.
    mode_t previous = umask(0077);
    char* created = static_cast<char*>(create_graphics_segment("graphics", 4096));
    umask(previous);
    ASSERT_NE(created, nullptr);

    struct stat st;
    ASSERT_EQ(stat("velto_graphics_3", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_size, 4096);

    char* attached = static_cast<char*>(attach_graphics_segment("graphics"));
    ASSERT_NE(attached, nullptr);
    // Writing through one mapping and reading through the other shows that both view the same
    // file.
    strcpy(created + 2000, "frame 17");
    EXPECT_STREQ(attached + 2000, "frame 17");
    EXPECT_EQ(detach_shmem_mmap(attached, 4096), 0);
    EXPECT_EQ(detach_shmem_mmap(created, 4096), 0);
}

TEST_F(ShmNamedTest, ReusedFileIsMadeGroupReadable) {
    write_file("velto_graphics_3", std::string(4096, 0));
    ASSERT_EQ(chmod("velto_graphics_3", 0600), 0);
    void* address = create_graphics_segment("graphics", 4096);
    ASSERT_NE(address, nullptr);
    struct stat st;
    ASSERT_EQ(stat("velto_graphics_3", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(detach_shmem_mmap(address, 4096), 0);
}

TEST_F(ShmNamedTest, FailuresGiveNull) {
    EXPECT_EQ(attach_graphics_segment("graphics"), nullptr) << "no file yet";
    EXPECT_EQ(create_graphics_segment("graphics", 0), nullptr);
    EXPECT_EQ(create_graphics_segment("graphics", -5), nullptr);
    // The prefix alone is longer than the 256-byte name buffer, so the call gives up before
    // creating a file.
    EXPECT_EQ(create_graphics_segment(std::string(300, 'p').c_str(), 4096), nullptr)
        << "a name too long for the slot's file";
}

}  // namespace
