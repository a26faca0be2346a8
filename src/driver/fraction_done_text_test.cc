#include "driver/fraction_done_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FractionDoneTextTest, LastNumberClamped) {
    struct {
        std::string text;
        double value;
    } cases[] = {
        {"", 0},
        {"0.25", 0.25},
        {"0.1\n0.2\n0.3\n", 0.3},
        {"0.4\nnot a number\n", 0.4},
        {"0.4\nnan\n", 0.4},
        {"1.5\n", 1},
        {"-0.5\n", 0},
        {"inf\n", 1},
        {"-inf\n", 0},
        {"  0.7 and text\n", 0.7},
        {"junk", 0},
        // A NUL hides the rest of its line only.
        {std::string("0.6\n0.") + '\0' + "9\n", 0},
        {std::string("0.6\n") + '\0' + "0.9\n0.8", 0.8},
        // Pieces of 255 characters: the tail of a long line is scanned alone.
        {"0.5" + std::string(252, ' ') + "0.125", 0.125},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_fraction_done_text(c.text.data(), c.text.size()), c.value) << c.text;
    }
}

}  // namespace
