/*
 * Checks that names are confined to shared/ and that looking, reading and deleting never go
 * through a link. Each test starts from the same planted tree, with host files beside shared/
 * whose contents show whether an operation strayed outside. Failures are compared by their numeric
 * codes, and the refusal messages by their exact text.
 */
#include "driver/shared_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lib/fs/file_ops.h"
#include "support/log_capture.h"
#include "support/temp_dir_test.h"

namespace {

using TEXTS = std::vector<std::string>;

// A slot whose shared/ holds what a guest may leave there: a regular file, a
// subfolder, links to host files outside shared/, a dangling link and a FIFO.
class SharedFolderTest : public SlotDirTest {
  protected:
    // The base class goes first, since the relative paths below depend on the slot directory it
    // prepares.
    void SetUp() override {
        SlotDirTest::SetUp();
        ASSERT_EQ(mkdir("shared", 0700), 0);
        ASSERT_EQ(mkdir("shared/sub", 0700), 0);
        ASSERT_EQ(mkdir("host_dir", 0700), 0);
        write_file("shared/plain", "guest text\n");
        write_file("shared/sub/f", "in a subfolder\n");
        write_file("secret", "host secret\n");
        write_file("host_dir/f", "host file\n");
        // One link is absolute and the other relative. The relative one resolves from shared/, so
        // ../host_dir is the directory beside it.
        ASSERT_EQ(symlink(path("secret").c_str(), "shared/link"), 0);
        ASSERT_EQ(symlink("../host_dir", "shared/dirlink"), 0);
        ASSERT_EQ(symlink("nowhere", "shared/dangling"), 0);
        ASSERT_EQ(mkfifo("shared/fifo", 0600), 0);
    }

    static bool opens(const std::string& name) {
        FILE* f = open_shared_file(name);
        if (f) fclose(f);
        return f != nullptr;
    }
};

TEST_F(SharedFolderTest, ContainedNames) {
    // Dots are refused only when ".." is a whole component, so "a..b", "..a" and "a.." pass.
    const char* good[] = {"a", "a/b", "./a", "a..b", "..a", "a/..b", "a/./b", "a.."};
    for (const char* name : good) EXPECT_TRUE(is_contained_name(name)) << name;
    // "a/../b" is refused although it would resolve inside the folder, because components are
    // compared and not resolved. The last name needs its explicit length of 7: without it the
    // string would end at the NUL and be just "a", a good name.
    const std::string bad[] = {"",       "/etc/passwd",
                               "..",     "../x",
                               "a/../b", "a/..",
                               "a/../",  "../../.ssh/id_rsa",
                               "//x",    std::string("a\0/../b", 7)};
    for (const std::string& name : bad) EXPECT_FALSE(is_contained_name(name)) << name;
}

TEST_F(SharedFolderTest, RefusalIsLogged) {
    TEXTS lines = log_texts([] {
        EXPECT_TRUE(check_job_file_name("out.txt", "trickle_trigger_file"));
        EXPECT_FALSE(check_job_file_name("../../.ssh/id_rsa", "copy_to_shared"));
        EXPECT_FALSE(check_job_file_name("", "intermediate_upload_file"));
    });
    EXPECT_EQ(lines, (TEXTS{"ERROR: Refusing unsafe file name '../../.ssh/id_rsa' for "
                            "copy_to_shared.",
                            "ERROR: Refusing unsafe file name '' for intermediate_upload_file."}));
}

TEST_F(SharedFolderTest, RepeatedRefusalIsLoggedOncePerNameAndElement) {
    // Nine calls leave two lines: the element is part of the key, so one bad name is logged once
    // for each of its two elements. The record of refusals lasts as long as the process, so these
    // pairs must not have been refused through this function before.
    TEXTS lines = log_texts([] {
        for (int i = 0; i < 3; i++) {
            EXPECT_FALSE(check_job_file_name_once("/etc/passwd", "completion_trigger_file"));
            EXPECT_FALSE(check_job_file_name_once("/etc/passwd", "fraction_done_filename"));
            EXPECT_TRUE(check_job_file_name_once("done", "completion_trigger_file"));
        }
    });
    EXPECT_EQ(
        lines,
        (TEXTS{"ERROR: Refusing unsafe file name '/etc/passwd' for completion_trigger_file.",
               "ERROR: Refusing unsafe file name '/etc/passwd' for fraction_done_filename."}));
}

TEST_F(SharedFolderTest, EntriesAreReachedWithoutFollowingLinks) {
    // A link as the last component is itself the entry, so "link" is present but not regular. A
    // link in the middle stops the walk, so "dirlink/f" is not even present. "./sub//f" works
    // because empty and "." components are dropped.
    struct {
        const char* name;
        bool entry;
        bool regular;
    } cases[] = {
        {"plain", true, true},       {"sub/f", true, true},           {"./sub//f", true, true},
        {"link", true, false},       {"dangling", true, false},       {"fifo", true, false},
        {"sub", true, false},        {"dirlink/f", false, false},     {"missing", false, false},
        {"../secret", false, false}, {"/etc/hostname", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shared_entry_exists(c.name), c.entry) << c.name;
        EXPECT_EQ(shared_regular_file_exists(c.name), c.regular) << c.name;
        // The FIFO must not block the open: a hang here is the fault.
        EXPECT_EQ(opens(c.name), c.regular) << c.name;
    }
}

TEST_F(SharedFolderTest, SharedItselfIsNotReachedThroughALink) {
    // The files stay intact under the new name, so the failures below come only from shared/ now
    // being a link.
    ASSERT_EQ(rename("shared", "elsewhere"), 0);
    ASSERT_EQ(symlink("elsewhere", "shared"), 0);
    EXPECT_FALSE(shared_entry_exists("plain"));
    EXPECT_FALSE(opens("plain"));
    EXPECT_EQ(delete_shared_file("plain"), -110);
    EXPECT_EQ(read_file("elsewhere/plain"), "guest text\n");
}

TEST_F(SharedFolderTest, ReadsWholeOrTail) {
    std::string text = "old";
    EXPECT_EQ(read_shared_file("plain", text), 0);
    EXPECT_EQ(text, "guest text\n");
    // The file has 11 bytes, so a tail of 5 starts at offset 6. The next tail, of 100, exceeds the
    // file's 15 bytes and returns it whole.
    EXPECT_EQ(read_shared_file("plain", text, 5), 0);
    EXPECT_EQ(text, "text\n");
    EXPECT_EQ(read_shared_file("sub/f", text, 100), 0);
    EXPECT_EQ(text, "in a subfolder\n");
    write_file("shared/empty", "");
    // An empty file is a success and replaces the earlier text, unlike a failed read.
    EXPECT_EQ(read_shared_file("empty", text), 0);
    EXPECT_EQ(text, "");
}

TEST_F(SharedFolderTest, ReadRefusesWhatIsNotARegularFileLeavingTheText) {
    for (const char* name : {"link", "dirlink/f", "fifo", "sub", "missing", "../secret"}) {
        std::string text = "untouched";
        // All of these fail at the open, before anything is read; the caller's string is swapped
        // in only after a complete read.
        EXPECT_EQ(read_shared_file(name, text), -108) << name;
        EXPECT_EQ(text, "untouched") << name;
    }
}

TEST_F(SharedFolderTest, DeleteRemovesTheEntryNeverALinkTarget) {
    // "missing" belongs here because an entry that is already gone counts as deleted.
    for (const char* name : {"plain", "sub/f", "link", "dangling", "fifo", "missing"}) {
        EXPECT_EQ(delete_shared_file(name), 0) << name;
        EXPECT_FALSE(shared_entry_exists(name)) << name;
    }
    EXPECT_EQ(read_file("secret"), "host secret\n");
}

TEST_F(SharedFolderTest, DeleteRefusesPathsItCannotReachSafely) {
    // None of the three refusals here is worth retrying (a link on the way, an unsafe name, a
    // directory), so the test does not sit through the 5 seconds of retries.
    EXPECT_EQ(delete_shared_file("dirlink/f"), -110);
    EXPECT_EQ(read_file("host_dir/f"), "host file\n");
    // Checked before the next delete, whose failure overwrites the recorded path.
    EXPECT_STREQ(velto_failed_file, "shared/dirlink/f");
    EXPECT_EQ(delete_shared_file("../secret"), -110);
    EXPECT_EQ(read_file("secret"), "host secret\n");
    EXPECT_EQ(delete_shared_file("sub"), -110);
    EXPECT_TRUE(shared_entry_exists("sub/f"));
}

}  // namespace
