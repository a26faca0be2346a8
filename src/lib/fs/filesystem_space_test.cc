/*
 * Runs filesystem_space on the fixture's fresh directory, checking plausible ranges, agreement
 * with the df command, and the failure result for a name that does not exist.
 */
#include "lib/fs/filesystem_space.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lib/text/error_codes.h"
#include "support/temp_dir_test.h"

namespace {

class FilesystemSpaceTest : public TempDirTest {};

TEST_F(FilesystemSpaceTest, GivesTotalAndFreeBytes) {
    // Starting at -1 makes the range checks below fail if either output is left unwritten.
    double total = -1, free = -1;
    EXPECT_EQ(filesystem_space(total, free, dir.c_str()), 0);
    EXPECT_GT(total, 0);
    EXPECT_GE(free, 0);
    EXPECT_LE(free, total);
}

TEST_F(FilesystemSpaceTest, TotalAgreesWithDf) {
    // df prints the same product of block count and fragment size.
    const std::string cmd = "df -B1 --output=size " + dir + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char header[64];
    double df_total = -1;
    // Expects a heading word and then the number; %63s leaves room for the NUL in header.
    bool parsed = fscanf(p, "%63s %lf", header, &df_total) == 2;
    pclose(p);
    if (!parsed) GTEST_SKIP() << "no df with --output on this system";
    double total = -1, free = -1;
    EXPECT_EQ(filesystem_space(total, free, dir.c_str()), 0);
    EXPECT_EQ(total, df_total);
}

TEST_F(FilesystemSpaceTest, MissingPathIsStatvfsFailureWithMessage) {
    // Distinct values, so the last two checks show that a failure writes neither output.
    double total = 7, free = 8;
    testing::internal::CaptureStderr();
    int retval = filesystem_space(total, free, path("missing").c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(retval, ERR_STATVFS);
    EXPECT_EQ(err, "statvfs: No such file or directory\n");
    EXPECT_EQ(total, 7.0);
    EXPECT_EQ(free, 8.0);
}

}  // namespace
