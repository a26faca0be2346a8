/*
 * Runs prepare_slot on real folders in a temporary directory, comparing the copies with their
 * sources and checking the cases of an empty and a nonexistent job folder.
 */
#include "slot_prep.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir_test.h"

class RunnerSlotTest : public TempDirTest {};

TEST_F(RunnerSlotTest, JobFolderIsCopiedWholeIntoANewSlot) {
    ASSERT_EQ(make_dirs(path("job/shared")), 0);
    write_file("job/vbox_job.xml", "<vbox_job>\n<os_name>Linux26_64</os_name>\n</vbox_job>\n");
    // The explicit length keeps the leading zero byte, so a copy that stopped at it would be
    // noticed.
    write_file("job/disk.vdi", std::string("\0\1\2disk", 7));
    write_file("job/shared/input.txt", "input\n");
    ASSERT_EQ(symlink("vbox_job.xml", path("job/link_to_job").c_str()), 0);

    // Neither slots nor slots/3 exists yet, so both have to be made.
    ASSERT_EQ(prepare_slot(path("job"), path("slots/3")), 0);
    EXPECT_EQ(read_file("slots/3/vbox_job.xml"), read_file("job/vbox_job.xml"));
    EXPECT_EQ(read_file("slots/3/disk.vdi"), std::string("\0\1\2disk", 7));
    EXPECT_EQ(read_file("slots/3/shared/input.txt"), "input\n");
    // A link in the job folder becomes a file of its own in the slot.
    EXPECT_EQ(read_file("slots/3/link_to_job"), read_file("job/vbox_job.xml"));
}

TEST_F(RunnerSlotTest, NoJobFolderMakesAnEmptySlotAndAMissingOneFails) {
    EXPECT_EQ(prepare_slot("", path("a/b")), 0);
    EXPECT_EQ(access(path("a/b").c_str(), F_OK), 0);
    EXPECT_EQ(prepare_slot(path("nosuch"), path("slot")), -111);
}
