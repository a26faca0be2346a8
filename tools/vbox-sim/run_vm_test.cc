// The VM process and run control through the built program: startvm,
// controlvm, debugvm, and what they leave in VBox.log and the machine file.
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>

#include <functional>

#include "run_test_util.h"

namespace {

// Exercises the life of a VM process from outside: starting, pausing, saving, resuming, killing
// and powering off, plus its network counters. Each test runs VBoxManage and compares its output
// with the process in /proc, VBox.log and the machine file, which the running VM process keeps up
// to date. Settings changed through edit() take the same state lock as machine(), so they can be
// altered while the VM runs. The last tests start VBoxManage from a specially prepared child
// process to check what the VM inherits from its caller.
class RunTest : public VmTest {
  protected:
    // The whole of standard output must match, not just the success line. EXPECT_EQ is used
    // because the fatal ASSERT macros cannot appear in a function that returns a value.
    SIM_RESULT start() {
        SIM_RESULT r = sim({"startvm", "velto_test", "--type", "headless"});
        EXPECT_EQ(r.out,
                  "Waiting for VM \"velto_test\" to power on...\n"
                  "VM \"velto_test\" has been successfully started.\n")
            << r.all;
        return r;
    }
    long long counter(const char* name) {
        std::string out = sim({"debugvm", "velto_test", "statistics", "--pattern",
                               "/Devices/*/" + std::string(name)})
                              .out;
        size_t at = out.find("c=\"");
        return at == std::string::npos ? -1 : atoll(out.c_str() + at + 3);
    }
};

TEST_F(RunTest, StartRunsALiveVmProcessNamedInVBoxLog) {
    start();
    int pid = log_pid();
    ASSERT_GT(pid, 0) << vm_log();
    EXPECT_TRUE(vm_process_alive(pid, 0));
    // The pid in the log and the one in the machine file must agree, since observers may use
    // either to find the process.
    EXPECT_EQ(machine().vm_pid, pid);
    EXPECT_EQ(state(), "running");
    // Every line is stamped with the time since the process start.
    std::string log = vm_log();
    EXPECT_NE(log.find(" Console: Machine state changed to 'Running'\n"), std::string::npos);
    // Each pass starts just after a line break; the log ends with one, which brings at to
    // log.size() and ends the loop.
    for (size_t at = 0; at < log.size(); at = log.find('\n', at) + 1) {
        int h, m, s, us;
        char sp;
        // A stamp looks like "00:00:01.234567 ". The fifth conversion, %c, succeeds only if
        // something follows the digits.
        EXPECT_EQ(sscanf(log.c_str() + at, "%2d:%2d:%2d.%6d%c", &h, &m, &s, &us, &sp), 5)
            << log.substr(at, 40);
        // The stamp is 2+1+2+1+2+1+6 = 15 characters, so the space must be at index 15. sscanf
        // would also accept fewer digits; this check fixes the width.
        EXPECT_EQ(log[at + 15], ' ');
    }

    SIM_RESULT off = sim({"controlvm", "velto_test", "poweroff"});
    EXPECT_EQ(off.out, "");
    // Progress goes to standard error, while standard output stays empty.
    EXPECT_EQ(off.err, "0%...10%...20%...30%...40%...50%...60%...70%...80%...90%...100%\n");
    EXPECT_FALSE(vm_process_alive(pid, 0));  // ended before controlvm returned
    EXPECT_EQ(state(), "poweroff");
    EXPECT_NE(vm_log().find("Console: Machine state changed to 'PoweredOff'"), std::string::npos);
}

TEST_F(RunTest, VmProcessHoldsNoDescriptorOfItsCaller) {
    // run_sim reads both pipes to their end: it returns only because the VM
    // process holds neither.
    start();
    int pid = log_pid();
    ASSERT_TRUE(vm_process_alive(pid, 0));
    std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(fd_dir.c_str());
    ASSERT_NE(d, nullptr);
    while (struct dirent* e = readdir(d)) {
        // Skips the "." and ".." entries, which are not descriptors.
        if (e->d_name[0] == '.') continue;
        char target[4096] = {0};
        // readlink does not end its result with a zero byte. The buffer is zeroed and one byte is
        // held back, so target is a proper string even when the path is cut off.
        ssize_t n = readlink((fd_dir + "/" + e->d_name).c_str(), target, sizeof(target) - 1);
        // The running VM process opens and closes its own files (the log,
        // the home's lock) meanwhile: one gone since the listing is not held.
        if (n < 0 && errno == ENOENT) continue;
        ASSERT_GT(n, 0);
        std::string fd = e->d_name;
        EXPECT_NE(std::string(target).rfind("pipe:", 0), 0u) << fd << " -> " << target;
        if (fd == "0" || fd == "1" || fd == "2") {
            EXPECT_STREQ(target, "/dev/null") << fd;
        }
    }
    closedir(d);
}

TEST_F(RunTest, SecondStartOfARunningVmIsRefused) {
    start();
    int pid = log_pid();
    // The refusal has to come before anything is touched: not even the "Waiting for VM" line is
    // printed, and the first VM keeps both its log and its state.
    SIM_RESULT again = sim({"startvm", "velto_test", "--type", "headless"});
    EXPECT_EQ(again.out, "");
    EXPECT_NE(again.err.find("VBoxManage: error: The machine 'velto_test' is already locked by a "
                             "session (or being locked or unlocked)\n"),
              std::string::npos)
        << again.err;
    EXPECT_NE(again.err.find("(0x80bb0007)"), std::string::npos);
    EXPECT_EQ(log_pid(), pid);  // the log of the running VM was not rotated
    EXPECT_EQ(state(), "running");
}

TEST_F(RunTest, ControlvmWithoutVmProcessIsNotRunning) {
    // The VM is registered but was never started, so every one of these valid actions must fail
    // alike, with status 1.
    for (const char* action : {"pause", "resume", "savestate", "poweroff", "acpipowerbutton"}) {
        SIM_RESULT r = sim({"controlvm", "velto_test", action});
        EXPECT_EQ(r.all, "VBoxManage: error: Machine 'velto_test' is not currently running.\n")
            << action;
        EXPECT_EQ(r.status, 1);
    }
    SIM_RESULT stats = sim({"debugvm", "velto_test", "statistics", "--pattern", "/Devices/*"});
    EXPECT_EQ(stats.all, "VBoxManage: error: Machine 'velto_test' is not currently running.\n");
    // An unknown action or a surplus word gives status 2 even though the VM is not running, so the
    // arguments are checked before the machine's state.
    EXPECT_EQ(sim({"controlvm", "velto_test", "explode"}).status, 2);
    EXPECT_EQ(sim({"controlvm", "velto_test", "pause", "now"}).status, 2);
}

TEST_F(RunTest, PauseStopsGuestAndCpuAndResumeGoesOn) {
    script("cpu 60\n");
    start();
    int pid = log_pid();
    // Waits until the guest has run for a while, so that the CPU load is under way and the guest
    // time to be frozen is not zero.
    ASSERT_TRUE(wait_for([&] { return machine().guest_seconds > 0.3; }));
    SIM_RESULT p = sim({"controlvm", "velto_test", "pause"});
    EXPECT_EQ(p.all, "");
    EXPECT_EQ(state(), "paused");
    double g1 = machine().guest_seconds;
    long c1 = cpu_ticks(pid);
    usleep(600000);
    // Exact equality of doubles is meant: a paused guest adds nothing to its clock, so the same
    // stored value is read twice.
    EXPECT_EQ(machine().guest_seconds, g1);
    long paused_cpu = cpu_ticks(pid) - c1;

    SIM_RESULT again = sim({"controlvm", "velto_test", "pause"});
    EXPECT_NE(again.err.find("VBoxManage: error: Invalid machine state: Paused\n"),
              std::string::npos)
        << again.err;
    EXPECT_NE(again.err.find("(0x80bb0002)"), std::string::npos);

    EXPECT_EQ(sim({"controlvm", "velto_test", "resume"}).all, "");
    EXPECT_EQ(state(), "running");
    // The tick count is taken anew after the resume, and the sleep is as long as the paused one,
    // so the two differences can be compared directly.
    long c2 = cpu_ticks(pid);
    usleep(600000);
    long running_cpu = cpu_ticks(pid) - c2;
    EXPECT_GT(machine().guest_seconds, g1);
    // As a ratio this does not depend on the tick rate. At 100 ticks a second, 60% load over 0.6
    // seconds is about 36 ticks, so the paused process would have to stay below 9.
    EXPECT_LT(paused_cpu * 4, running_cpu) << paused_cpu << " vs " << running_cpu;
    EXPECT_NE(sim({"controlvm", "velto_test", "resume"}).err.find("(0x80bb0002)"),
              std::string::npos);
    std::string log = vm_log();
    EXPECT_NE(log.find("Console: Machine state changed to 'Paused'"), std::string::npos);
}

TEST_F(RunTest, SavestateKeepsGuestTimeAndTheNextStartResumesIt) {
    ASSERT_EQ(mkdir((slot + "/shared").c_str(), 0755), 0);
    edit([&](SIM_MACHINE& m) {
        m.shared_folders.push_back({"shared", slot + "/shared", true, false});
    });
    // The action is due at 2.5 guest seconds, while the save is made soon after 0.5. The mark must
    // therefore be missing at the save and appear only in the second run, which shows that the
    // script goes on across the two processes.
    script("at 2.5 write mark.txt reached\n");
    start();
    int first_pid = log_pid();
    ASSERT_TRUE(wait_for([&] { return machine().guest_seconds >= 0.5; }));
    SIM_RESULT save = sim({"controlvm", "velto_test", "savestate"});
    EXPECT_EQ(save.all, "0%...10%...20%...30%...40%...50%...60%...70%...80%...90%...100%\n");
    EXPECT_FALSE(vm_process_alive(first_pid, 0));
    EXPECT_EQ(state(), "saved");
    // The first process has ended, so this guest time is final and can serve as the lower limit
    // for the resumed run.
    double saved_at = machine().guest_seconds;
    EXPECT_GE(saved_at, 0.5);
    EXPECT_EQ(read_file("slot/shared/mark.txt"), "");

    start();
    EXPECT_NE(log_pid(), first_pid);
    EXPECT_EQ(log_pid(".1"), first_pid);  // the previous log, rotated
    EXPECT_NE(vm_log().find("Console: Machine state changed to 'Restoring'"), std::string::npos);
    EXPECT_GE(machine().guest_seconds, saved_at);  // resumed, not booted from 0
    // About two guest seconds remain after the resume, well within the ten seconds that wait_for
    // allows by default.
    ASSERT_TRUE(wait_for([&] { return read_file("slot/shared/mark.txt") == "reached"; }));
    EXPECT_GE(machine().guest_seconds, 2.5);
    EXPECT_EQ(sim({"controlvm", "velto_test", "poweroff"}).status, 0);
}

TEST_F(RunTest, KilledVmProcessLeavesTheMachineAborted) {
    start();
    int pid = log_pid();
    // SIGKILL gives the process no chance to record its own end, so "aborted" cannot have been
    // written by it. The wait that follows makes sure it is gone before the state is asked for.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(wait_for([&] { return !vm_process_alive(pid, 0); }));
    EXPECT_EQ(state(), "aborted");
    EXPECT_EQ(sim({"controlvm", "velto_test", "poweroff"}).all,
              "VBoxManage: error: Machine 'velto_test' is not currently running.\n");
    // An aborted VM starts again from the beginning.
    start();
    EXPECT_EQ(state(), "running");
    EXPECT_EQ(sim({"controlvm", "velto_test", "poweroff"}).status, 0);
}

TEST_F(RunTest, NetworkCountersGrowOnlyWhileTheCableIsConnected) {
    script("net 40000 10000\n");
    start();
    ASSERT_TRUE(wait_for([&] { return counter("ReceiveBytes") > 0; }));
    // The wildcard matches both byte counters in one reply, which also lets the test check the XML
    // around them.
    SIM_RESULT all = sim({"debugvm", "velto_test", "statistics", "--pattern", "/Devices/*/*Bytes"});
    std::string expected_start =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<Statistics>\n<Counter c=\"";
    EXPECT_EQ(all.out.rfind(expected_start, 0), 0u) << all.out;
    EXPECT_NE(all.out.find("\" unit=\"bytes\" name=\"/Devices/e1000#0/ReceiveBytes\"/>\n"),
              std::string::npos);
    EXPECT_NE(all.out.find("\" unit=\"bytes\" name=\"/Devices/e1000#0/TransmitBytes\"/>\n"),
              std::string::npos);
    // "</Statistics>" has 13 characters and two line breaks follow, hence the 15.
    EXPECT_EQ(all.out.substr(all.out.size() - 15), "</Statistics>\n\n");
    long long tx = counter("TransmitBytes");
    ASSERT_TRUE(wait_for([&] { return counter("TransmitBytes") > tx; }));

    // The cable is unplugged in the machine file while the VM runs; the VM process has to notice
    // the change without a restart.
    edit([](SIM_MACHINE& m) { m.cableconnected1 = false; });
    usleep(150000);  // a tick that began before the change may still count
    long long rx_off = counter("ReceiveBytes");
    usleep(500000);
    EXPECT_EQ(counter("ReceiveBytes"), rx_off);
    edit([](SIM_MACHINE& m) { m.cableconnected1 = true; });
    // After reconnecting, the counter must pass its old value: unplugging suspends the count and
    // does not clear it.
    ASSERT_TRUE(wait_for([&] { return counter("ReceiveBytes") > rx_off; }));

    EXPECT_EQ(sim({"debugvm", "velto_test", "statistics", "--reset"}).all, "");
    // The value is compared with the old one and not with zero, because the cable is connected
    // again and new traffic may arrive right after the reset.
    EXPECT_LT(counter("ReceiveBytes"), rx_off);
    EXPECT_EQ(sim({"controlvm", "velto_test", "poweroff"}).status, 0);
}

TEST_F(RunTest, BandwidthGroupLimitsTheNetworkCounters) {
    script("net 1000000 1000000\n");
    // The group is set before the start and allows far less than the script asks for, so the limit
    // and not the script decides the count.
    edit([](SIM_MACHINE& m) {
        m.bandwidth_groups.push_back({"vm_net", "network", 2000});
        m.nic_bandwidth_group = "vm_net";
    });
    start();
    // Each snapshot is one machine file read under the lock, so its byte count and guest time
    // belong together. Measuring against guest time keeps the limit valid even if the host is
    // slow.
    SIM_MACHINE before = machine();
    usleep(700000);
    SIM_MACHINE after = machine();
    double guest = after.guest_seconds - before.guest_seconds;
    ASSERT_GT(guest, 0);
    // Within the limit for the guest time that passed (plus one tick's worth).
    EXPECT_LE(after.rx_bytes - before.rx_bytes, 2000 * (guest + 0.2));
    // The limit must slow the traffic, not stop it; without this check a counter stuck at its old
    // value would pass.
    EXPECT_GT(after.rx_bytes - before.rx_bytes, 0);
    EXPECT_EQ(sim({"controlvm", "velto_test", "poweroff"}).status, 0);
}

}  // namespace

namespace {

// Runs startvm in a child that `prepare` has changed first (closed streams,
// ignored signals), as a daemon or a shell might call it; its exit status.
int start_from(const std::string& home, const std::function<void()>& prepare) {
    // Empties the stdio buffers before the fork, so that the child does not hold a second copy of
    // pending output.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Changes made here affect the child alone. Closed descriptors, ignored signals and the
        // signal mask all survive execl, so VBoxManage starts with them. The home is set by hand
        // because this call does not go through sim().
        prepare();
        setenv("VBOX_USER_HOME", home.c_str(), 1);
        std::string prog = std::string(SIM_BIN_DIR) + "/VBoxManage";
        execl(prog.c_str(), "VBoxManage", "-q", "startvm", "velto_test", "--type", "headless",
              (char*)nullptr);
        // Reached only if execl fails. _exit leaves without running the exit handlers of the test
        // program copied by fork, and 127 shows up as the returned status.
        _exit(127);
    }
    int status;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1, which cannot be mistaken for
    // success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A hexadecimal signal mask line ("SigIgn:", "SigBlk:") of /proc/<pid>/status.
unsigned long long signal_mask(int pid, const char* label) {
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    // On failure, or when the label is not found, all bits are set. The callers expect certain
    // bits to be clear, so an unreadable mask fails the test and does not pass unnoticed.
    if (!f) return ~0ULL;
    char line[256];
    unsigned long long mask = ~0ULL;
    while (fgets(line, sizeof(line), f)) {
        if (!strncmp(line, label, strlen(label)))
            mask = strtoull(line + strlen(label), nullptr, 16);
    }
    fclose(f);
    return mask;
}

}  // namespace

// With descriptors 0 to 2 closed, the next files the program opens would take those numbers. The
// start must still succeed and leave a running VM.
TEST_F(RunTest, CallerWithClosedStreamsStillStartsTheVm) {
    EXPECT_EQ(start_from(home,
                         [] {
                             close(0);
                             close(1);
                             close(2);
                         }),
              0);
    EXPECT_EQ(state(), "running");
}

TEST_F(RunTest, VmProcessDoesNotInheritIgnoredOrBlockedSignals) {
    ASSERT_EQ(start_from(home,
                         [] {
                             signal(SIGTERM, SIG_IGN);
                             sigset_t block;
                             sigemptyset(&block);
                             sigaddset(&block, SIGINT);
                             sigprocmask(SIG_BLOCK, &block, nullptr);
                         }),
              0);
    int pid = log_pid();
    ASSERT_GT(pid, 0);
    // Signal n is bit n-1 of the mask: SIGTERM is 15 on Linux, so bit 14 (0x4000) must be clear,
    // and for SIGINT, 2, it is bit 1 (0x2).
    EXPECT_EQ(signal_mask(pid, "SigIgn:") & (1ULL << (SIGTERM - 1)), 0u);
    EXPECT_EQ(signal_mask(pid, "SigBlk:") & (1ULL << (SIGINT - 1)), 0u);
    // Beyond the masks, a real SIGTERM must end the process, which it would not if the caller's
    // SIG_IGN had been passed on.
    kill(pid, SIGTERM);
    EXPECT_TRUE(wait_for([&] { return !vm_process_alive(pid, 0); }));
}
