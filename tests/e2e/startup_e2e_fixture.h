// What the start-up scenarios share: their job files, call-log readers and
// the fixture, with its checks of what an ending leaves in VirtualBox and a
// standalone run of tessaron without a client.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/e2e_harness.h"
#include "lib/util/clock.h"

// A guest that finishes by itself a few seconds after its start.
const char* const JOB_XML =
    "<vbox_job>\n"
    "  <os_name>Linux26_64</os_name>\n"
    "  <memory_size_mb>256</memory_size_mb>\n"
    "  <enable_shared_directory/>\n"
    "  <completion_trigger_file>job_done</completion_trigger_file>\n"
    "  <temporary_exit_trigger_file>come_back</temporary_exit_trigger_file>\n"
    "</vbox_job>\n";
const char* const QUICK_GUEST = "at 3 write job_done 0\\n\n";

const char* const FLOPPY_JOB_XML =
    "<vbox_job>\n"
    "  <os_name>Linux26_64</os_name>\n"
    "  <memory_size_mb>256</memory_size_mb>\n"
    "  <enable_shared_directory/>\n"
    "  <enable_floppyio/>\n"
    "  <completion_trigger_file>job_done</completion_trigger_file>\n"
    "</vbox_job>\n";

// Faster than real time for the waits the start-up has (command retries,
// the 5-second pauses of cleanup and of the start-failure path).
constexpr double FAST = 20;

// The subcommand of a call: its first argument after -q.
inline std::string subcommand(const std::vector<std::string>& call) {
    for (const std::string& a : call) {
        if (a != "-q") return a;
    }
    return "";
}

// Whether a call with that subcommand has an argument containing `text`.
inline bool has_call(const std::vector<std::vector<std::string>>& calls, const std::string& sub,
                     const std::string& text = "") {
    for (const auto& call : calls) {
        if (subcommand(call) != sub) continue;
        for (const std::string& a : call) {
            if (a.find(text) != std::string::npos) return true;
        }
    }
    return false;
}

// The low byte a negative finish status reaches the parent as.
inline int exit_byte(int status) {
    return status & 0xff;
}

// Names the cases of a table by their `name`.
template <typename CASE>
inline std::string case_name(const ::testing::TestParamInfo<CASE>& info) {
    return info.param.name;
}

class E2eStartupTest : public E2eTest {
  protected:
    // An ending before any VM was made: nothing registered, no VM process,
    // no command that changes a VM.
    void expect_no_vm_touched() {
        for (const auto& call : sim_calls()) {
            std::string sub = subcommand(call);
            EXPECT_TRUE(sub == "--version" || sub == "list" || sub == "showvminfo" ||
                        sub == "showhdinfo")
                << "a command that changes a VM: " << sub;
        }
        EXPECT_TRUE(registered_vms().empty());
        EXPECT_EQ(vm_processes_alive(), 0);
    }

    // A finish: the VM, its disk and the image file are gone.
    void expect_vm_removed() {
        EXPECT_TRUE(registered_vms().empty());
        EXPECT_TRUE(registered_disks().empty());
        EXPECT_EQ(vm_processes_alive(), 0);
        EXPECT_FALSE(e2e_path_exists(slot_dir + "/vm_image.vdi"));
    }

    // A temporary exit after the VM was made: registered, no process.
    void expect_vm_left(const std::string& state) {
        std::string vm = e2e_vm_name("slot_runner_result");
        EXPECT_EQ(registered_vms(), std::vector<std::string>{vm});
        EXPECT_EQ(vm_state(vm), state);
        EXPECT_EQ(vm_processes_alive(), 0);
    }

    // Every line of `text` is a line of the log, in order.
    void expect_log_block(const std::string& text) {
        std::vector<std::string> log = log_messages();
        std::vector<std::string> want = e2e_lines(text);
        auto at = log.begin();
        for (const std::string& line : want) {
            at = std::find(at, log.end(), line);
            ASSERT_NE(at, log.end()) << "missing log line: " << line << "\nlog:\n"
                                     << tessaron_log();
            ++at;
        }
    }

    // The lines that give an ending's reason ("Ending: ..."), in order.
    std::vector<std::string> reason_lines() const {
        std::vector<std::string> reasons;
        for (const std::string& line : log_messages()) {
            if (line.compare(0, 8, "Ending: ") == 0) reasons.push_back(line);
        }
        return reasons;
    }

    // Where the first line equal to `line` is among the log's messages;
    // the number of messages when there is none.
    size_t log_index(const std::string& line) const {
        std::vector<std::string> log = log_messages();
        return std::find(log.begin(), log.end(), line) - log.begin();
    }

    // The machine-readable value of `key` for the VM ("" when missing).
    std::string vm_value(const std::string& vm, const std::string& key) {
        std::string cmd = "VBOX_USER_HOME='" + home_dir + "' '" + SIM_BIN_DIR +
                          "/VBoxManage' -q showvminfo '" + vm + "' --machinereadable";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return "";
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
        pclose(p);
        for (const std::string& line : e2e_lines(out)) {
            if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
            std::string v = line.substr(key.size() + 1);
            if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
            return v;
        }
        return "";
    }

    // Runs tessaron itself in the slot, as without a client: no init data,
    // no shared segment. Its exit status, -1 on a signal or a hang.
    int run_standalone(double timeout) {
        mkdir(slot_dir.c_str(), 0700);
        for (const char* name : {"vbox_job.xml", "vm_image.vdi", "vbox-sim-guest.txt"}) {
            std::string text = e2e_file_text(job_dir + "/" + name);
            FILE* f = fopen((slot_dir + "/" + name).c_str(), "wb");
            if (!f) return -1;
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
        // Sped up like the runs under slot-runner: cleanup pauses 5 s.
        std::vector<std::string> argv = {"faketime", "-m", "-f", "+0 x5", TESSARON_BIN};
        pid_t pid = e2e_start_in_group(slot_dir, argv, home_dir, "/dev/null", "/dev/null");
        if (pid < 0) return -1;
        double deadline = now_seconds() + timeout;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (now_seconds() > deadline) {
                kill(-pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            usleep(20000);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};
