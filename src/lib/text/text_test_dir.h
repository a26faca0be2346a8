// Test fixture for the text tests that need files: each test gets its own
// fresh directory under /tmp, removed with its contents afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

class TextTestDir : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tessaron_text_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    void write_file(const std::string& name, const std::string& content) const {
        FILE* f = fopen(path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr) << path(name);
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }

    // The whole file, or "<missing>" when it cannot be opened.
    std::string read_file(const std::string& name) const {
        FILE* f = fopen(path(name).c_str(), "rb");
        if (!f) return "<missing>";
        std::string s;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
        fclose(f);
        return s;
    }

    std::string dir;
};
