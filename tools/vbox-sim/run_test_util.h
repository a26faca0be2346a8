// The fixture the run-control tests share: a registered VM "velto_test" in
// the test's slot, killed at the end whatever state the test left it in, and
// ways to look at it as tessaron does (showvminfo, VBox.log, /proc).
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "registry.h"
#include "sim_test_util.h"
#include "vm_process.h"

class VmTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        SIM_RESULT r =
            sim({"createvm", "--name", "velto_test", "--basefolder", slot, "--register"});
        ASSERT_EQ(r.status, 0) << r.all;
    }
    void TearDown() override {
        // A VM the test left in a state poweroff refuses must not outlive it.
        SIM_MACHINE m;
        if (load_machine(settings(), m) == 0 && vm_process_alive(m.vm_pid, m.vm_start_ticks))
            kill(m.vm_pid, SIGKILL);
        SimTest::TearDown();
    }
    std::string settings() const { return slot + "/velto_test/velto_test.vbox"; }
    void script(const std::string& text) { write_file("slot/vbox-sim-guest.txt", text); }
    void faults(const std::string& text) { write_file("home/vbox-sim-faults.txt", text); }
    // Changes the machine file under the state lock, as a command does.
    void edit(const std::function<void(SIM_MACHINE&)>& change) {
        SIM_HOME h;
        h.dir = home;
        SIM_LOCK lock;
        ASSERT_EQ(lock.acquire(h), 0);
        SIM_MACHINE m;
        ASSERT_EQ(load_machine(settings(), m), 0);
        change(m);
        ASSERT_EQ(save_machine(m), 0);
    }
    // The machine file as the VM process left it after its last whole tick.
    SIM_MACHINE machine() {
        SIM_HOME h;
        h.dir = home;
        SIM_LOCK lock;
        EXPECT_EQ(lock.acquire(h), 0);
        SIM_MACHINE m;
        EXPECT_EQ(load_machine(settings(), m), 0);
        return m;
    }
    std::string state() {
        std::string out = sim({"showvminfo", "velto_test", "--machinereadable"}).out;
        size_t at = out.find("VMState=\"");
        if (at == std::string::npos) return "";
        at += 9;
        return out.substr(at, out.find('"', at) - at);
    }
    static bool wait_for(const std::function<bool()>& done, double secs = 10) {
        for (int i = 0; i < secs * 50; i++) {
            if (done()) return true;
            usleep(20000);
        }
        return done();
    }
    std::string vm_log(const std::string& suffix = "") {
        return read_file("slot/velto_test/Logs/VBox.log" + suffix);
    }
    bool log_has(const std::string& text) { return vm_log().find(text) != std::string::npos; }
    // The first "Process ID:" of VBox.log, as tessaron reads it.
    int log_pid(const std::string& suffix = "") {
        std::string log = vm_log(suffix);
        size_t at = log.find("Process ID: ");
        return at == std::string::npos ? 0 : atoi(log.c_str() + at + 12);
    }
    // User plus system CPU time, in clock ticks, of the process.
    static long cpu_ticks(int pid) {
        FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
        if (!f) return -1;
        char buf[2048];
        size_t n = fread(buf, 1, sizeof(buf) - 1, f);
        fclose(f);
        buf[n] = 0;
        const char* p = strrchr(buf, ')');
        long utime = 0, stime = 0;
        if (!p || sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                         &stime) != 2)
            return -1;
        return utime + stime;
    }
};
