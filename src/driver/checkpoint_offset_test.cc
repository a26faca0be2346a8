/*
 * Pins the seed, the mapping to an offset, and the two feature lines. The seed tests pass a fixed
 * time and build the image file themselves, so their results are exact. The mapping is checked
 * first at chosen values and then by a coarse sweep, and the drawing test relies on it to predict
 * a logged offset.
 */
#include "driver/checkpoint_offset.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/temp_dir_test.h"

// The image is looked up by its bare name, so these tests work in the fixture's directory, where
// an image exists if the test wrote one.
class CheckpointSeedTest : public SlotDirTest {};

TEST_F(CheckpointSeedTest, IsNowWithoutAnImage) {
    EXPECT_EQ(checkpoint_seed(1700000000), 1700000000u);
}

TEST_F(CheckpointSeedTest, IsTheImagesModificationTimeTimesNowCutTo32Bits) {
    write_file("vm_image.vdi", "disk");
    struct utimbuf times = {1600000000, 1600000000};
    ASSERT_EQ(utime("vm_image.vdi", &times), 0);
    // The full product, 2.72e18, fits in 64 bits; the cast below keeps its low 32 bits.
    uint64_t product = 1600000000ull * 1700000000ull;
    EXPECT_EQ(checkpoint_seed(1700000000), static_cast<uint32_t>(product));
}

TEST_F(CheckpointSeedTest, LooksOnlyAtTheDefaultImageName) {
    write_file("vm_image_3.vdi", "disk");
    EXPECT_EQ(checkpoint_seed(1700000000), 1700000000u);
}

TEST(CheckpointOffset, MapsTheGeneratorToWholeSecondsBelow600) {
    const struct {
        int random_value;
        int offset;
    } cases[] = {
        {0, 0},
        {2147483647, 400},  // r = 1: 100000 % 600
        {1073741823, 199},  // r * 100000 = 49999.99...: cut, not rounded
        {21474836, 399},    // 999.99...
        {21474837, 400},    // 1000.00...
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkpoint_offset_from(c.random_value), c.offset) << c.random_value;
    }
    // The bound stops one step short of the largest int, so v += 9999991 cannot overflow.
    for (int v = 0; v < 2147483647 - 9999991; v += 9999991) {
        int offset = checkpoint_offset_from(v);
        EXPECT_GE(offset, 0) << v;
        EXPECT_LT(offset, 600) << v;
    }
}

TEST(CheckpointOffset, DrawLogsTheOffsetAsWholeSeconds) {
    // The same seed makes rand() repeat itself, so the value drawn here is the one
    // draw_checkpoint_offset gets after the second srand.
    srand(12345);
    int expected = checkpoint_offset_from(rand());
    srand(12345);
    std::vector<std::string> lines = log_texts([] { draw_checkpoint_offset(); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "Feature: Checkpoint interval offset (" + std::to_string(expected) + " seconds)");
}

TEST(CheckpointOffset, TrickleFeatureIsLoggedOnlyForAPositivePeriod) {
    EXPECT_EQ(log_texts([] { log_trickle_feature(0); }), std::vector<std::string>{});
    EXPECT_EQ(log_texts([] { log_trickle_feature(-5); }), std::vector<std::string>{});
    EXPECT_EQ(log_texts([] { log_trickle_feature(3600); }),
              std::vector<std::string>{"Feature: Enabling trickle-ups (Interval: 3600.000000)"});
}
