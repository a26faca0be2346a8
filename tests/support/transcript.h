// A reference transcript of VirtualBox's own output, read whole, for tests of
// the readers of that output. The test binary defines TESSARON_TRANSCRIPTS.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

inline std::string transcript(const std::string& name) {
    std::ifstream in(std::string(TESSARON_TRANSCRIPTS) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
