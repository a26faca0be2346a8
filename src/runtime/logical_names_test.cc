/*
 * Writes small files into a temporary directory, resolves them by full path and compares the names
 * that come back. A physical path is expected only where the first line holds a link; other names
 * must come back unchanged. The last test covers project_dir_name, which needs no files.
 */
#include "runtime/logical_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "lib/text/error_codes.h"
#include "support/temp_dir_test.h"

class LogicalNames : public TempDirTest {};

TEST_F(LogicalNames, PlainFileMissingFileAndSymlinkResolveToThemselves) {
    write_file("plain", "just data, no link\n<soft_link>on the second line</soft_link>\n");
    // The symbolic link leads to a link file, yet "link" must resolve to its own path, not to
    // /elsewhere.
    write_file("target", "<soft_link>/elsewhere</soft_link>\n");
    ASSERT_EQ(symlink(path("target").c_str(), path("link").c_str()), 0);

    for (const char* name : {"plain", "missing", "link"}) {
        // Filled beforehand, so a call that returns 0 without writing the buffer fails the
        // comparison.
        char physical[1024] = "junk";
        EXPECT_EQ(resolve_file_name(path(name).c_str(), physical, sizeof(physical)), 0);
        EXPECT_EQ(std::string(physical), path(name)) << name;
    }
}

TEST_F(LogicalNames, LinkFileResolvesToItsPathInBothForms) {
    write_file("vbox_job.xml", "<soft_link>../../projects/p/vbox_job_1.xml</soft_link>\n");
    char physical[1024];
    EXPECT_EQ(resolve_file_name(path("vbox_job.xml").c_str(), physical, sizeof(physical)), 0);
    EXPECT_STREQ(physical, "../../projects/p/vbox_job_1.xml");

    std::string s;
    EXPECT_EQ(resolve_file_name(path("vbox_job.xml").c_str(), s), 0);
    EXPECT_EQ(s, "../../projects/p/vbox_job_1.xml");
}

TEST_F(LogicalNames, LongPhysicalPathIsCutToTheBuffer) {
    write_file("input", "<soft_link>/a/very/long/path</soft_link>\n");
    // Room for seven characters and the NUL: "/a/very/long/path" becomes "/a/very", still with
    // result 0.
    char physical[8];
    EXPECT_EQ(resolve_file_name(path("input").c_str(), physical, sizeof(physical)), 0);
    EXPECT_STREQ(physical, "/a/very");
}

TEST_F(LogicalNames, NullNameIsAnError) {
    char physical[16];
    std::string s = "kept";
    EXPECT_EQ(resolve_file_name(nullptr, physical, sizeof(physical)), ERR_NULL);
    EXPECT_EQ(resolve_file_name(nullptr, s), ERR_NULL);
    EXPECT_EQ(s, "kept");
}

TEST(ProjectDirName, EscapesTheUrlUnderProjects) {
    char buf[256];
    project_dir_name("https://velto.example.org/climate/", buf, sizeof(buf));
    EXPECT_STREQ(buf, "projects/velto.example.org_climate");
    // Of 12 bytes, "projects/" takes nine and the NUL one, which leaves two for "ve".
    project_dir_name("https://velto.example.org/climate/", buf, 12);
    EXPECT_STREQ(buf, "projects/ve");
}
