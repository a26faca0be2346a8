// Test helpers shared by every test binary: a fixture giving each test its own
// fresh directory under /tmp, removed afterwards with everything in it
// (symbolic links are removed, not followed).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tessaron_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Absolute path of a name inside the test's directory.
    std::string path(const std::string& name) const { return dir + "/" + name; }

    void write_file(const std::string& name, const std::string& content) const {
        FILE* f = fopen(path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr) << path(name);
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }

    std::string read_file(const std::string& name) const {
        std::string s;
        FILE* f = fopen(path(name).c_str(), "rb");
        if (!f) return s;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
        fclose(f);
        return s;
    }

    std::string dir;
};

// A temporary directory that is also the current directory for the test, as
// the slot directory is for the wrapper, whose files are named relative to it.
class SlotDirTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_NE(getcwd(previous_dir, sizeof(previous_dir)), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override {
        if (chdir(previous_dir) != 0) perror("chdir");
        TempDirTest::TearDown();
    }

    char previous_dir[4096];
};
