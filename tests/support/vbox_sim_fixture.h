// Test fixture for code that runs VBoxManage in-process, as the wrapper does:
// the current directory is a fresh slot (dir/slot), VBOX_USER_HOME a fresh
// home (dir/home), and the vbox-sim build folder leads PATH. The test binary
// defines SIM_BIN_DIR. CTest runs every test case as its own process, so the
// environment changes stay within one test.
#pragma once

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/calls_log_fields.h"
#include "support/temp_dir_test.h"

// One line of the stand-in's calls log: the arguments a run received.
struct SIM_CALL_ARGS {
    std::string program;            // "VBoxManage", "VBoxHeadless"
    std::vector<std::string> args;  // argv[1] on, "-q" first
};

class VboxSimTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        home = path("home");
        slot = path("slot");
        ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(slot.c_str(), 0700), 0);
        ASSERT_NE(getcwd(previous_dir, sizeof(previous_dir)), nullptr);
        ASSERT_EQ(chdir(slot.c_str()), 0);
        const char* old_path = getenv("PATH");
        saved_path = old_path ? old_path : "";
        setenv("PATH", (std::string(SIM_BIN_DIR) + ":" + saved_path).c_str(), 1);
        setenv("VBOX_USER_HOME", home.c_str(), 1);
        // As after a login, whoever runs the tests: from 7.0.16 VirtualBox
        // warns before every output when these do not name the account.
        const passwd* account = getpwuid(geteuid());
        if (account) {
            setenv("USER", account->pw_name, 1);
            setenv("LOGNAME", account->pw_name, 1);
        }
    }
    void TearDown() override {
        // A mistake in a command line reads as success to the wrapper; the
        // stand-in records each one here.
        EXPECT_EQ(read_file("home/vbox-sim-syntax-errors.log"), "") << "VBoxManage syntax errors";
        if (chdir(previous_dir) != 0) perror("chdir");
        setenv("PATH", saved_path.c_str(), 1);
        TempDirTest::TearDown();
    }

    // Host settings and fault rules of the stand-in (its faults file).
    void set_faults(const std::string& rules) const {
        write_file("home/vbox-sim-faults.txt", rules);
    }

    // A folder placed first on PATH holding an executable script VBoxManage,
    // for output the stand-in does not print (it may hand on to it with
    // exec SIM_BIN_DIR/VBoxManage "$@").
    void put_tool_script(const std::string& body) {
        mkdir(path("bin").c_str(), 0700);
        write_file("bin/VBoxManage", "#!/bin/sh\n" + body);
        ASSERT_EQ(chmod(path("bin/VBoxManage").c_str(), 0700), 0);
        setenv("PATH", (path("bin") + ":" + getenv("PATH")).c_str(), 1);
    }

    // Every VBoxManage run so far, oldest first.
    std::vector<SIM_CALL_ARGS> calls() const {
        std::vector<SIM_CALL_ARGS> result;
        std::string log = read_file("home/vbox-sim-calls.log");
        size_t start = 0;
        while (start < log.size()) {
            size_t end = log.find('\n', start);
            if (end == std::string::npos) end = log.size();
            std::vector<std::string> fields = split_calls_log_line(log.substr(start, end - start));
            start = end + 1;
            if (fields.size() < 2) continue;
            SIM_CALL_ARGS call;
            call.program = fields[1];
            call.args.assign(fields.begin() + 2, fields.end());
            result.push_back(call);
        }
        return result;
    }

    std::string home;
    std::string slot;

  private:
    char previous_dir[4096];
    std::string saved_path;
};
