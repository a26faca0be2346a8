// Test helpers: a fixture giving each test its own fresh directory under /tmp,
// removed afterwards with everything in it (symbolic links are removed, not
// followed), and a way to run a piece of a test in a child process.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tessaron_fs_XXXXXX";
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

// Runs body in a forked child and returns its exit status (body's result,
// 0-255), or -1 when the child did not exit normally. The child never returns
// into the test framework.
inline int run_in_child(const std::function<int()>& body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
