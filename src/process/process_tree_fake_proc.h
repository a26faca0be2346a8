// A directory laid out like /proc for the process-tree tracker's tests: the
// stat and status files of made-up processes and threads, the children
// files, the pid allocator's files, the fork counter and "self".
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "process/process_table.h"

struct FAKE_TASK {
    int pid;
    int parent_pid;
    int ticks;  // user ticks; the system ticks are a tenth of them
    unsigned long long start_time = 1000;
    std::string command = "p";
};

class FAKE_PROC {
  public:
    explicit FAKE_PROC(const std::string& dir) : dir_(dir) {
        mkdir(dir_.c_str(), 0755);
        std::filesystem::create_directories(dir_ + "/sys/kernel");
        set_pid_max(1000);
        set_last_pid(0);
        set_self(std::to_string(getpid()));
        write_stat_file();
    }

    // A process that was there before the tracker's first call.
    void add(const FAKE_TASK& t) { write_task(t, t.pid); }
    // A process the kernel has just created: the allocator moves on to it.
    void born(const FAKE_TASK& t) {
        add(t);
        set_last_pid(t.pid);
        add_forks(1);
    }
    // A thread of leader: /proc shows it under its tid, but a listing of
    // /proc does not, so the reference table is read with it hidden.
    void born_thread(const FAKE_TASK& t, int leader) {
        write_task(t, leader);
        threads_.insert(t.pid);
        set_last_pid(t.pid);
        add_forks(1);
    }
    void end(int pid) {
        std::filesystem::remove_all(path(pid));
        threads_.erase(pid);
    }
    void set_stat_line(int pid, const std::string& line) { write(path(pid) + "/stat", line); }
    void set_children(int pid, int tid, const std::string& children) {
        std::string task = path(pid) + "/task/" + std::to_string(tid);
        std::filesystem::create_directories(task);
        write(task + "/children", children);
    }

    void set_last_pid(int pid) {
        write(dir_ + "/sys/kernel/ns_last_pid", std::to_string(pid) + "\n");
    }
    void set_pid_max(int n) { write(dir_ + "/sys/kernel/pid_max", std::to_string(n) + "\n"); }
    void add_forks(long long n) {
        forks_ += n;
        write_stat_file();
    }
    void set_self(const std::string& target) {
        std::string link = dir_ + "/self";
        unlink(link.c_str());
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    }
    void remove(const std::string& name) { std::filesystem::remove_all(dir_ + "/" + name); }

    // What process_tree_cpu_time gives for root on this directory.
    double table_sum(int root) {
        for (int tid : threads_)
            rename(path(tid).c_str(), (dir_ + "/.t" + std::to_string(tid)).c_str());
        PROCESS_TABLE table;
        procinfo_setup_from(dir_.c_str(), getpid(), table);
        for (int tid : threads_)
            rename((dir_ + "/.t" + std::to_string(tid)).c_str(), path(tid).c_str());
        PROCESS_INFO total;
        total.pid = root;
        app_usage_totals(total, std::vector<int>(), table, nullptr);
        return total.user_time + total.kernel_time;
    }

    static std::string stat_line(const FAKE_TASK& t) {
        return std::to_string(t.pid) + " (" + t.command + ") S " + std::to_string(t.parent_pid) +
               " 1 1 0 -1 4194560 5 0 1 0 " + std::to_string(t.ticks) + " " +
               std::to_string(t.ticks / 10) + " 0 0 20 0 1 0 " + std::to_string(t.start_time) +
               " 4096 3 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0 0 0 0 0 0 0\n";
    }

  private:
    std::string path(int pid) const { return dir_ + "/" + std::to_string(pid); }
    void write_task(const FAKE_TASK& t, int tgid) {
        std::filesystem::create_directories(path(t.pid));
        write(path(t.pid) + "/stat", stat_line(t));
        write(path(t.pid) + "/status",
              "Name:\t" + t.command + "\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t" +
                  std::to_string(tgid) + "\nNgid:\t0\nPid:\t" + std::to_string(t.pid) + "\n");
    }
    void write_stat_file() {
        write(dir_ + "/stat", "cpu  1 2 3 4\nintr 100 0 0\nctxt 5\nbtime 1\nprocesses " +
                                  std::to_string(forks_) + "\nprocs_running 1\n");
    }
    static void write(const std::string& file, const std::string& content) {
        FILE* f = fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr) << file;
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }

    std::string dir_;
    long long forks_ = 500;
    std::set<int> threads_;
};
