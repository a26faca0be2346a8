/*
 * Checks read_fraction_done_file against real files in shared/: which number of the tail wins, and
 * when the caller's fraction must stay as it was. Each case sets the fraction beforehand, so an
 * overwritten value can be told from an untouched one.
 */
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

class FractionDoneFileTest : public SlotDirTest {
  protected:
    void SetUp() override {
        SlotDirTest::SetUp();
        ASSERT_EQ(mkdir("shared", 0700), 0);
        vm.fraction_done_filename = "progress";
    }

    vboxmanage::VBOX_VM vm;
};

// With "0.3\n", 40 '#' and a line feed the file has 45 bytes; the last 32 are 31 '#' and the line
// feed, so no number is found and the result is 0.
TEST_F(FractionDoneFileTest, LastNumberInTheTailClamped) {
    struct {
        std::string content;
        double fraction;
    } cases[] = {
        {"0.5\n1.7\n", 1},
        {"0.5\n-2\n", 0},
        {"  0.25\n\n\n", 0.25},
        {"0.25", 0.25},
        {"\t0.125 of the work\n", 0.125},
        {"0.4\nnot a number\n", 0.4},
        {"0.4\nnan\n", 0.4},
        {"no number at all\n", 0},
        {"", 0},
        // Only the last 32 bytes count: the number before them is not seen,
        // and a number cut by the tail's start is read from where it begins.
        {"0.3\n" + std::string(40, '#') + "\n", 0},
        {std::string(40, '#') + "\n0.625\n", 0.625},
        {"10.5\n" + std::string(26, ' ') + "x\n", 0.5},
    };
    for (const auto& c : cases) {
        write_file("shared/progress", c.content);
        // Not 0, so the cases expecting 0 show that a readable file without a number still
        // overwrites the fraction.
        double fraction = 0.5;
        read_fraction_done_file(fraction, vm);
        EXPECT_DOUBLE_EQ(fraction, c.fraction) << c.content;
    }
}

TEST_F(FractionDoneFileTest, UnchangedWhenTheFileCannotBeOpened) {
    // Holds a valid number: following the link or the ../ path would turn 0.42 into 0.9.
    write_file("host_file", "0.9\n");
    ASSERT_EQ(symlink(path("host_file").c_str(), "shared/link"), 0);
    struct {
        const char* name;
        TEXTS log;
    } cases[] = {
        {"", {}},
        {"missing", {}},
        {"link", {}},
        {"../host_file",
         {"ERROR: Refusing unsafe file name '../host_file' for fraction_done_filename."}},
    };
    for (const auto& c : cases) {
        vm.fraction_done_filename = c.name;
        double fraction = 0.42;
        // Two reads, yet the unsafe name is logged once.
        TEXTS lines = log_texts([&] {
            read_fraction_done_file(fraction, vm);
            read_fraction_done_file(fraction, vm);
        });
        EXPECT_EQ(fraction, 0.42) << c.name;
        EXPECT_EQ(lines, c.log) << c.name;
    }
}

}  // namespace
