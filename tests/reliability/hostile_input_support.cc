/*
 * Turns a directory tree into a comparable map and follows a running process through its log and
 * /proc. The watcher thread rereads the whole log every 50 ms, takes the pid from it, samples
 * memory and CPU time for that pid, and runs the action once when the trigger text appears.
 * Results pass to the test thread through atomics, and stop() joins the watcher, so values read
 * after it are final.
 */
#include "hostile_input_support.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "e2e/e2e_harness.h"

namespace {

// Recurses with rel as the path below root, empty at the top, so keys carry no leading slash. A
// directory that cannot be opened adds no entries of its own.
void record_into(const std::string& root, const std::string& rel,
                 std::map<std::string, std::string>& out) {
    DIR* d = opendir((root + "/" + rel).c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string child = rel.empty() ? name : rel + "/" + name;
        std::string full = root + "/" + child;
        struct stat st;
        // lstat sees the link itself, so a link to a directory is recorded as a link and never
        // descended into.
        if (lstat(full.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = readlink(full.c_str(), target, sizeof(target));
            // readlink writes no terminating NUL, so the length comes from n; a failed read
            // records an empty target.
            out[child] = "link:" + std::string(target, n > 0 ? n : 0);
        } else if (S_ISDIR(st.st_mode)) {
            out[child] = "dir";
            record_into(root, child, out);
        } else {
            out[child] = e2e_file_text(full);
        }
    }
    closedir(d);
}

}  // namespace

std::map<std::string, std::string> tree_record(const std::string& dir) {
    std::map<std::string, std::string> out;
    record_into(dir, "", out);
    return out;
}

std::string xml_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            out += c;
        }
    }
    return out;
}

int log_pid(const std::string& log_text) {
    // "YYYY-MM-DD HH:MM:SS (pid): ", the last such line: a restarted run
    // has a new pid.
    int pid = 0;
    for (const std::string& line : e2e_lines(log_text)) {
        // The date and time fill columns 0 to 18, so the pid's digits start at 21; atoi stops at
        // the closing parenthesis.
        if (line.size() < 24 || line[4] != '-' || line[19] != ' ' || line[20] != '(') continue;
        int p = atoi(line.c_str() + 21);
        if (p > 0) pid = p;
    }
    return pid;
}

void record_bounded_peak(const std::string& name, long peak_kb, const std::string& detail) {
    printf("RECORD %s: tessaron VmHWM peak %ld kB%s\n", name.c_str(), peak_kb, detail.c_str());
    if (E2E_ADDRESS_SANITIZER) return;
    EXPECT_GT(peak_kb, 0) << name;
    EXPECT_LT(peak_kb, 16L * 1024) << name;
}

long vm_hwm_kb(int pid) {
    std::string status = e2e_file_text("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmHWM:");
    if (at == std::string::npos) return -1;
    return atol(status.c_str() + at + 6);
}

long cpu_ticks(int pid) {
    std::string stat = e2e_file_text("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may itself hold blanks or parentheses, so counting starts
    // after the last one.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    // After ") ": state is field 3; utime and stime are fields 14 and 15.
    const char* p = stat.c_str() + close + 2;
    long utime = 0, stime = 0;
    // Eleven blanks are skipped, from field 3 to field 14.
    for (int field = 3; field < 14 && p; field++) {
        p = strchr(p, ' ');
        if (p) p++;
    }
    if (!p || sscanf(p, "%ld %ld", &utime, &stime) != 2) return -1;
    return utime + stime;
}

RUN_WATCHER::RUN_WATCHER(const std::string& slot_dir, const std::string& trigger_line,
                         std::function<void(int pid)> action)
    : slot_dir_(slot_dir), trigger_line_(trigger_line), action_(std::move(action)) {
    thread_ = std::thread([this] { run(); });
}

RUN_WATCHER::~RUN_WATCHER() {
    stop();
}

void RUN_WATCHER::stop() {
    stop_ = true;
    // The joinable check lets the destructor call this again after an explicit stop.
    if (thread_.joinable()) thread_.join();
}

void RUN_WATCHER::run() {
    while (!stop_) {
        std::string log = e2e_file_text(slot_dir_ + "/stderr.txt");
        int pid = log_pid(log);
        if (pid > 0) {
            pid_ = pid;
            long kb = vm_hwm_kb(pid);
            // A failed read leaves the last good figure standing once the process has gone.
            if (kb >= 0) peak_kb_ = kb;
            long ticks = cpu_ticks(pid);
            if (ticks >= 0) last_ticks_ = ticks;
            if (!acted_ && !trigger_line_.empty() && log.find(trigger_line_) != std::string::npos) {
                ticks_at_action_ = ticks;
                if (action_) action_(pid);
                // Set only after the action returns, which runs on this thread and holds up
                // sampling meanwhile.
                acted_ = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
