#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "controller/vbox_vm.h"
#include "driver/guest_services.h"
#include "support/log_capture.h"
#include "support/temp_dir_test.h"

namespace {

using TEXTS = std::vector<std::string>;

class TriggerFilesTest : public SlotDirTest {
  protected:
    // "shared" is a relative path, so it is created in whatever directory is current once the base
    // SetUp has run; that call must stay first.
    void SetUp() override {
        SlotDirTest::SetUp();
        ASSERT_EQ(mkdir("shared", 0700), 0);
        vm.completion_trigger_file = "done";
        vm.temporary_exit_trigger_file = "later";
    }

    bool exists(const std::string& name) const {
        struct stat st;
        return lstat(path(name).c_str(), &st) == 0;
    }

    vboxmanage::VBOX_VM vm;
};

TEST_F(TriggerFilesTest, CompletionFileGivesCodeNoticeAndMessage) {
    const std::string long_line = "5" + std::string(1500, 'x') + "\n";
    // Any nonzero first line becomes code 1, so both 7 and -3 give 1, while an empty or
    // non-numeric line gives 0. In the last case the first line has 1501 characters: 1023 are kept
    // and still read as 5, and the other 478 take the place of the notice line, which pushes "1"
    // into the message.
    struct {
        std::string content;
        int code;
        bool notice;
        std::string message;
    } cases[] = {
        {"7\n1\ndone\n", 1, true, "done\n"},
        {"", 0, false, ""},
        {"0\n0\nline a\n\nline b", 0, false, "line a\n\nline b"},
        {"-3\n", 1, false, ""},
        {"not a number\n1\n", 0, true, ""},
        // A first line over 1023 characters is cut; its remainder is line 2.
        {long_line + "1\nmsg\n", 1, false, "1\nmsg\n"},
    };
    for (const auto& c : cases) {
        write_file("shared/done", c.content);
        // No case expects -9 or "old", so a read that leaves either output alone fails, even for
        // the empty file.
        int code = -9;
        bool notice = false;
        std::string message = "old";
        read_completion_file(code, notice, message, vm);
        EXPECT_EQ(code, c.code) << c.content;
        EXPECT_EQ(notice, c.notice) << c.content;
        EXPECT_EQ(message, c.message) << c.content;
        EXPECT_TRUE(vm_completion_file_present(vm)) << "the completion file stays";
    }
}

TEST_F(TriggerFilesTest, TemporaryExitFileGivesDelayNoticeAndReason) {
    // Unlike the completion code, the delay is not reduced to 1: 3600 comes back as 3600.
    struct {
        std::string content;
        int delay;
        bool notice;
        std::string message;
    } cases[] = {
        // No second line: the notice flag keeps what it was.
        {"3600\n", 3600, true, ""},
        {"3600\n1\nback soon\n", 3600, true, "back soon\n"},
        {"120\n0\nwhy\nmore\n", 120, false, "why\nmore\n"},
    };
    for (const auto& c : cases) {
        write_file("shared/later", c.content);
        int delay = -9;
        // Starting from true lets the first case show a flag left alone and the third show a
        // written 0 lowering it.
        bool notice = true;
        std::string message = "old";
        read_temporary_exit_file(delay, notice, message, vm);
        EXPECT_EQ(delay, c.delay) << c.content;
        EXPECT_EQ(notice, c.notice) << c.content;
        EXPECT_EQ(message, c.message) << c.content;
    }
}

TEST_F(TriggerFilesTest, LinkPlantedByTheGuestIsNoTriggerAndIsNotFollowed) {
    write_file("host_file", "3600\n1\nhost secret\n");
    vm.temporary_exit_trigger_file = "linked";
    ASSERT_EQ(symlink(path("host_file").c_str(), "shared/linked"), 0);
    TEXTS lines = log_texts([&] { EXPECT_FALSE(vm_temporary_exit_file_present(vm)); });
    EXPECT_EQ(lines, (TEXTS{"ERROR: Refusing temporary exit trigger file linked: not a regular "
                            "file."}));
    int delay = 5;
    bool notice = false;
    std::string message = "old";
    read_temporary_exit_file(delay, notice, message, vm);
    EXPECT_EQ(delay, 0);
    EXPECT_FALSE(notice);
    EXPECT_EQ(message, "");

    delete_temporary_exit_file(vm);
    EXPECT_FALSE(vm_temporary_exit_file_present(vm));
    EXPECT_EQ(read_file("host_file"), "3600\n1\nhost secret\n");
}

// Something at a trigger's name that is not a regular file cannot be read
// or (a directory) removed: taken for a trigger, it would end every start of
// the job at once. It is refused, and said once however often it is asked.
TEST_F(TriggerFilesTest, WhatIsNotARegularFileIsRefusedOnce) {
    vm.completion_trigger_file = "done_dir";
    vm.temporary_exit_trigger_file = "later_dir";
    ASSERT_EQ(mkdir("shared/done_dir", 0700), 0);
    ASSERT_EQ(mkdir("shared/later_dir", 0700), 0);
    TEXTS lines = log_texts([&] {
        for (int i = 0; i < 3; i++) {
            EXPECT_FALSE(vm_completion_file_present(vm));
            EXPECT_FALSE(vm_temporary_exit_file_present(vm));
        }
    });
    EXPECT_EQ(lines, (TEXTS{"ERROR: Refusing completion trigger file done_dir: not a regular file.",
                            "ERROR: Refusing temporary exit trigger file later_dir: not a regular "
                            "file."}));

    vm.temporary_exit_trigger_file = "later_fifo";
    ASSERT_EQ(mkfifo("shared/later_fifo", 0600), 0);
    EXPECT_EQ(log_texts([&] { EXPECT_FALSE(vm_temporary_exit_file_present(vm)); }),
              (TEXTS{"ERROR: Refusing temporary exit trigger file later_fifo: not a regular "
                     "file."}));

    // A regular file put in its place is the guest's trigger.
    ASSERT_EQ(rmdir("shared/done_dir"), 0);
    write_file("shared/done_dir", "0\n");
    EXPECT_TRUE(vm_completion_file_present(vm));
}

// A trigger file past its size is not read: the ending it asks for still
// comes, without code or message, and the refusal is said once however often
// the same file is met. A completion file stays; a temporary-exit file is
// kept aside, so its name no longer ends every start.
TEST_F(TriggerFilesTest, TriggerFileTooBigIsRefusedOnceAndKept) {
    const long long huge = 3LL * 1024 * 1024 * 1024;
    for (const char* name : {"done", "later"}) {
        FILE* f = fopen(path(std::string("shared/") + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ftruncate(fileno(f), huge), 0);
        fclose(f);
    }
    int code = 7;
    bool notice = false;
    std::string message = "old";
    TEXTS lines = log_texts([&] {
        for (int i = 0; i < 2; i++) {
            ASSERT_TRUE(vm_completion_file_present(vm));
            read_completion_file(code, notice, message, vm);
            EXPECT_EQ(code, 0);
            EXPECT_EQ(message, "");
        }
    });
    EXPECT_EQ(lines, (TEXTS{"ERROR: Refusing completion trigger file done: 3221225472 bytes, "
                            "more than 65536."}));
    EXPECT_TRUE(exists("shared/done"));

    int delay = 7;
    lines = log_texts([&] {
        ASSERT_TRUE(vm_temporary_exit_file_present(vm));
        read_temporary_exit_file(delay, notice, message, vm);
        delete_temporary_exit_file(vm);
    });
    EXPECT_EQ(lines, (TEXTS{"ERROR: Refusing temporary exit trigger file later: 3221225472 "
                            "bytes, more than 65536.",
                            "Temporary exit trigger file later kept as later.refused."}));
    EXPECT_EQ(delay, 0);
    EXPECT_FALSE(vm_temporary_exit_file_present(vm));
    struct stat st;
    ASSERT_EQ(stat(path("shared/later.refused").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, huge);

    // Just within the limit, a file is read as ever.
    write_file("shared/done", "1\n1\n" + std::string(65536 - 4, 'm'));
    read_completion_file(code, notice, message, vm);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(message.size(), 65536u - 4);
}

// A message the client would get cut at a NUL is not passed on; the number
// before it still counts.
TEST_F(TriggerFilesTest, MessageHoldingANulIsRefused) {
    write_file("shared/done", std::string("1\n1\nall \0hidden\n", 17));
    write_file("shared/later", std::string("600\n1\nback\0 later\n", 18));
    int code = 0, delay = 0;
    bool notice = false;
    std::string message = "old";
    TEXTS lines = log_texts([&] {
        read_completion_file(code, notice, message, vm);
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(notice);
        EXPECT_EQ(message, "");
        read_temporary_exit_file(delay, notice, message, vm);
        EXPECT_EQ(delay, 600);
        EXPECT_EQ(message, "");
    });
    EXPECT_EQ(lines,
              (TEXTS{"ERROR: Refusing the message of completion trigger file done: it holds a "
                     "NUL byte.",
                     "ERROR: Refusing the message of temporary exit trigger file later: it holds "
                     "a NUL byte.",
                     "Temporary exit trigger file later kept as later.refused."}));
    EXPECT_TRUE(exists("shared/done"));
    EXPECT_EQ(read_file("shared/later.refused"), std::string("600\n1\nback\0 later\n", 18));
}

TEST_F(TriggerFilesTest, PresenceNeedsANameAndAnEntry) {
    EXPECT_FALSE(vm_completion_file_present(vm));
    write_file("shared/done", "0\n");
    EXPECT_TRUE(vm_completion_file_present(vm));
    // shared/done still exists at this point, so the false below comes from the empty name alone.
    vm.completion_trigger_file = "";
    EXPECT_FALSE(vm_completion_file_present(vm));
    // An empty file is a trigger too, because presence does not depend on content.
    write_file("shared/later", "");
    EXPECT_TRUE(vm_temporary_exit_file_present(vm));
    delete_temporary_exit_file(vm);
    EXPECT_FALSE(vm_temporary_exit_file_present(vm));
}

// A trigger that stays would bring the job back at once after every restart:
// its failed removal is at least said.
TEST_F(TriggerFilesTest, TemporaryExitTriggerThatCannotBeDeletedIsLogged) {
    ASSERT_EQ(mkdir(path("shared/later").c_str(), 0755), 0);
    TEXTS lines = log_texts([&] { delete_temporary_exit_file(vm); });
    EXPECT_EQ(lines, (TEXTS{"ERROR: can't delete temporary exit trigger file later"}));
}

// Seen from shared/, both names lead to files that do exist in the slot directory, so a false
// presence comes from the refusal and not from a missing file. The completion name is checked four
// times and the temporary-exit name five times, yet each is logged once.
TEST_F(TriggerFilesTest, UnsafeNamesAreRefusedOnceAndTouchNothing) {
    write_file("done", "1\n1\nslot file\n");
    write_file("keep", "3600\n");
    vm.completion_trigger_file = "../done";
    vm.temporary_exit_trigger_file = "../keep";
    // Nonzero starts show that the read functions zero their value before they look at the name.
    int code = 7, delay = 7;
    bool notice = false;
    std::string message;
    TEXTS lines = log_texts([&] {
        for (int i = 0; i < 3; i++) {
            EXPECT_FALSE(vm_completion_file_present(vm));
            EXPECT_FALSE(vm_temporary_exit_file_present(vm));
        }
        read_completion_file(code, notice, message, vm);
        read_temporary_exit_file(delay, notice, message, vm);
        delete_temporary_exit_file(vm);
    });
    EXPECT_EQ(
        lines,
        (TEXTS{"ERROR: Refusing unsafe file name '../done' for completion_trigger_file.",
               "ERROR: Refusing unsafe file name '../keep' for temporary_exit_trigger_file."}));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(delay, 0);
    EXPECT_EQ(message, "");
    EXPECT_EQ(read_file("keep"), "3600\n");
}

}  // namespace
