/*
 * Pins the table between processor type codes and their texts: each element text maps to its code
 * and back, each code has a display name, and anything outside the table falls back to -1 or
 * "unknown".
 */
#include "records/coproc_type.h"

#include <gtest/gtest.h>

TEST(CoprocType, TextsMapBothWays) {
    const struct {
        int type;
        const char* text;
        const char* display;
    } cases[] = {
        {PROC_TYPE_CPU, "CPU", "CPU"},
        {PROC_TYPE_NVIDIA_GPU, "NVIDIA", "NVIDIA GPU"},
        {PROC_TYPE_AMD_GPU, "ATI", "AMD/ATI GPU"},
        {PROC_TYPE_INTEL_GPU, "intel_gpu", "Intel GPU"},
        {PROC_TYPE_MINER_ASIC, "miner_asic", "Miner ASIC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(type_of(c.text), c.type) << c.text;
        EXPECT_STREQ(type_text(c.type), c.text);
        EXPECT_STREQ(type_display_name(c.type), c.display);
    }
}

TEST(CoprocType, CudaIsNvidiaAndOtherTextsAreUnknown) {
    // This alias works in one direction only: type_text gives "NVIDIA" for the same code.
    EXPECT_EQ(type_of("CUDA"), PROC_TYPE_NVIDIA_GPU);
    // Matching is exact, so a different case or a trailing space is enough to miss.
    for (const char* text : {"", "cpu", "Nvidia", "AMD", "intel_gpu ", "unknown"}) {
        EXPECT_EQ(type_of(text), -1) << '"' << text << '"';
    }
    for (int type : {-1, (int)NPROC_TYPES, 1000}) {
        EXPECT_STREQ(type_text(type), "unknown") << type;
        EXPECT_STREQ(type_display_name(type), "unknown") << type;
    }
}
