// The scripted guest, CPU burn and the VM faults, through the built program.
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <vector>

#include "run_test_util.h"

namespace {

// Gives the VM that VmTest registers a host directory as shared folder, so what the guest script
// writes can be read back under slot/shared. A test writes its script or faults file first, since
// the settings must be in place at the start, then starts the VM and polls the folder, VBox.log,
// /proc or showvminfo. The VM runs in a process that outlives the startvm command, which is why
// most effects are waited for and not read straight away.
class GuestRunTest : public VmTest {
  protected:
    // The base SetUp must come first: it registers the machine and so creates the settings file
    // loaded here. The folder entry is saved before a VM process exists, so there is no running
    // machine whose own saves could collide with this one.
    void SetUp() override {
        VmTest::SetUp();
        ASSERT_EQ(mkdir((slot + "/shared").c_str(), 0755), 0);
        SIM_MACHINE m;
        ASSERT_EQ(load_machine(settings(), m), 0);
        m.shared_folders.push_back({"shared", slot + "/shared", true, false});
        ASSERT_EQ(save_machine(m), 0);
    }
    // Hands back the result unjudged, so the fault tests can examine a start that fails.
    SIM_RESULT start() { return sim({"startvm", "velto_test", "--type", "headless"}); }
    // Judges success by the message on standard output. The ASSERT, when it fails, returns from
    // this helper and not from the test that called it.
    void start_ok() {
        SIM_RESULT r = start();
        ASSERT_NE(r.out.find("has been successfully started."), std::string::npos) << r.all;
    }
    // The first process whose parent is pid (0 when there is none).
    static int child_of(int pid) {
        // Non-numeric names in /proc give 0 from atoi and are skipped. After a match the loop
        // still runs through the remaining entries without opening them, and the directory is
        // closed on the common path.
        int found = 0;
        DIR* d = opendir("/proc");
        while (struct dirent* e = d ? readdir(d) : nullptr) {
            int p = atoi(e->d_name);
            if (p <= 0 || found) continue;
            FILE* f = fopen(("/proc/" + std::string(e->d_name) + "/stat").c_str(), "r");
            // A process can exit between the listing and the open, so a missing stat file just
            // means the next entry.
            if (!f) continue;
            char buf[2048];
            size_t n = fread(buf, 1, sizeof(buf) - 1, f);
            fclose(f);
            buf[n] = 0;
            // The command name stands in parentheses and may itself hold spaces or a ')', so
            // parsing begins at the last one. Two characters on is the state letter, which %*c
            // drops, and then the parent: "42 (a b) S 7" gives 7.
            const char* close = strrchr(buf, ')');
            int ppid = 0;
            if (close && sscanf(close + 2, "%*c %d", &ppid) == 1 && ppid == pid) found = p;
        }
        if (d) closedir(d);
        return found;
    }
};

TEST_F(GuestRunTest, ScriptActionsWriteTheSharedFolderAndTheLog) {
    // A zero-filled image with the init text at its front and the last byte but one, 28670, set to
    // 1. After floppy-to the test wants the text in the shared folder without the zero padding,
    // and that byte back at 0.
    std::string floppy(28672, '\0');
    std::string init = "slot=3 job=alpha";
    floppy.replace(0, init.size(), init);
    floppy[28670] = 1;
    write_file("slot/vm_floppy.img", floppy);
    SIM_MACHINE m = machine();
    SIM_CONTROLLER fdc;
    fdc.name = "Floppy Controller";
    fdc.bus = "floppy";
    SIM_ATTACHMENT a;
    a.type = "fdd";
    a.medium = slot + "/vm_floppy.img";
    fdc.attachments.push_back(a);
    m.controllers.push_back(fdc);
    ASSERT_EQ(save_machine(m), 0);
    // The doubled backslash puts the two characters \n into the script, where they stand for a
    // line break in the appended text, while the plain \n ends the script line. fraction_done is
    // written twice to show that write replaces, trickle.xml twice to show that append adds.
    script(
        "at 0 write fraction_done 0.10\n"
        "at 0.2 append trickle.xml <a>1</a>\\n\n"
        "at 0.4 append trickle.xml <a>2</a>\\n\n"
        "at 0.4 log guest says hello\n"
        "at 0.5 floppy-to init_data\n"
        "at 0.6 oom\n"
        "at 0.7 write fraction_done 0.75\n");
    start_ok();
    // Waits for the last action, at 0.7, so the checks below can count on the earlier ones having
    // run.
    ASSERT_TRUE(wait_for([&] { return read_file("slot/shared/fraction_done") == "0.75"; }));
    EXPECT_EQ(read_file("slot/shared/trickle.xml"), "<a>1</a>\n<a>2</a>\n");
    EXPECT_EQ(read_file("slot/shared/init_data"), init);
    EXPECT_EQ(read_file("slot/vm_floppy.img")[28670], 0);
    EXPECT_TRUE(log_has(" VMMDev: Guest Log: guest says hello\n"));
    EXPECT_TRUE(log_has(" VMMDev: Guest Log: EXIT_OUT_OF_MEMORY\n"));
    EXPECT_EQ(state(), "running");  // a guest out of memory is the job's business
    EXPECT_EQ(sim({"controlvm", "velto_test", "poweroff"}).status, 0);
}

TEST_F(GuestRunTest, ScriptNamedInTheEnvironmentOfStartvmWins) {
    script("at 0 write which.txt slot script\n");
    // The two scripts write different text to one file, and the slot's would do so earlier, at 0
    // against 0.1. The wait below takes the first non-empty content, so a slot script that ran as
    // well would be likely to show.
    write_file("other-script.txt", "at 0.1 write which.txt environment script\n");
    SIM_RESULT r = sim({"startvm", "velto_test", "--type", "headless"},
                       {"VBOX_SIM_GUEST_SCRIPT=" + path("other-script.txt")});
    ASSERT_NE(r.out.find("has been successfully started."), std::string::npos) << r.all;
    ASSERT_TRUE(wait_for([&] { return read_file("slot/shared/which.txt") != ""; }));
    EXPECT_EQ(read_file("slot/shared/which.txt"), "environment script");
    EXPECT_EQ(sim({"controlvm", "velto_test", "poweroff"}).status, 0);
}

TEST_F(GuestRunTest, AcpiPowerButtonShutsTheGuestDown) {
    start_ok();
    EXPECT_EQ(sim({"controlvm", "velto_test", "acpipowerbutton"}).all, "");
    // The button command returns without waiting for the guest, so the shutdown is polled for.
    ASSERT_TRUE(wait_for([&] { return state() == "poweroff"; }));
    EXPECT_TRUE(log_has("Console: Machine state changed to 'PoweredOff'"));
}

TEST_F(GuestRunTest, GuestShutdownEndsTheProcessWithItsExitCode) {
    // Orphaned VM processes come to this test process, so their status shows.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    script("at 0.3 shutdown 7\n");
    start_ok();
    int pid = log_pid();
    int status = 0;
    // waitpid accepts children of the caller alone, so this depends on the subreaper call being
    // made before the start. It blocks with no time limit until the process is gone, and the state
    // below is therefore read once, without polling.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(state(), "poweroff");
    EXPECT_GE(machine().guest_seconds, 0.3);
}

TEST_F(GuestRunTest, CrashAbortsAndGuruMeditationKeepsTheProcess) {
    script("at 0.2 crash\n");
    start_ok();
    // Taken while the log of this run is in place; the second start below makes a new process, so
    // the pid is read again there.
    int pid = log_pid();
    ASSERT_TRUE(wait_for([&] { return !vm_process_alive(pid, 0); }));
    EXPECT_EQ(state(), "aborted");

    script("at 0.2 guru\n");
    start_ok();
    pid = log_pid();
    ASSERT_TRUE(wait_for([&] { return state() == "gurumeditation"; }));
    EXPECT_TRUE(vm_process_alive(pid, 0));
    EXPECT_TRUE(log_has("Console: Machine state changed to 'Stuck'"));
    // In a guru meditation savestate and pause are both refused, with differently worded errors,
    // while poweroff still works and ends the process.
    SIM_RESULT save = sim({"controlvm", "velto_test", "savestate"});
    EXPECT_EQ(save.all, "VBoxManage: error: Machine in invalid state 8 -- guru meditation.\n");
    SIM_RESULT pause = sim({"controlvm", "velto_test", "pause"});
    EXPECT_NE(pause.err.find("Invalid machine state: Stuck"), std::string::npos) << pause.err;
    EXPECT_NE(pause.err.find("(0x80bb0002)"), std::string::npos);
    EXPECT_EQ(sim({"controlvm", "velto_test", "poweroff"}).status, 0);
    EXPECT_EQ(state(), "poweroff");
    EXPECT_FALSE(vm_process_alive(pid, 0));
}

TEST_F(GuestRunTest, CpuBurnFollowsTheExecutionCap) {
    script("cpu 60\n");
    start_ok();
    int pid = log_pid();
    // Sets the cap, gives it 0.2 s to take effect, then returns the clock ticks the process used
    // in about one second. It uses EXPECT because ASSERT needs a function that returns void.
    auto burned = [&](const char* cap) {
        EXPECT_EQ(sim({"controlvm", "velto_test", "cpuexecutioncap", cap}).all, "");
        usleep(200000);
        long before = cpu_ticks(pid);
        usleep(1000000);
        return cpu_ticks(pid) - before;
    };
    // At 100 ticks a second, the 60% load gives about 60 ticks under a cap of 100 and about 9
    // under a cap of 15, so the check compares 60 with 18 and leaves room for a busy host.
    long full = burned("100");
    long capped = burned("15");
    // 60% against 9% of a CPU: loosely, as a ratio.
    EXPECT_GT(full, capped * 2) << full << " vs " << capped;
    EXPECT_EQ(machine().cpu_execution_cap, 15);
    SIM_RESULT bad = sim({"controlvm", "velto_test", "cpuexecutioncap", "0"});
    EXPECT_NE(bad.err.find("(0x80070057)"), std::string::npos) << bad.err;
    EXPECT_EQ(sim({"controlvm", "velto_test", "poweroff"}).status, 0);
}

// The thread ids of pid, ascending.
std::vector<int> thread_ids(int pid) {
    // The test below relies on the order: the main thread, whose id equals pid, comes first, then
    // the burner, then the late thread. The result is empty when the process is gone.
    std::vector<int> ids;
    DIR* d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    while (struct dirent* e = d ? readdir(d) : nullptr) {
        if (atoi(e->d_name) > 0) ids.push_back(atoi(e->d_name));
    }
    if (d) closedir(d);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Fields of /proc/<pid>/task/<tid>/stat, by their number in proc(5)
// (14 user time, 15 system time, 19 nice); -1 when unreadable.
long thread_field(int pid, int tid, int number) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    std::string text;
    std::getline(in, text);
    // A file that could not be opened leaves text empty, so it ends here with -1 as well. The last
    // ')' is used because the thread name may contain one.
    size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    const char* p = text.c_str() + close + 2;
    // p starts at field 3, the state letter, and each turn moves it past one space: 14 takes 11
    // turns, 19 takes 16. number must be at least 3, since a smaller one would still read field 3.
    // A line with too few fields gives -1, which for field 19 is also a valid nice value.
    for (int field = 3; field < number; field++) {
        p = strchr(p, ' ');
        if (!p) return -1;
        p++;
    }
    return atol(p);
}

// The guest burns on a thread beside the main one, and a thread started on
// the script's word sets itself to the priority the process started with.
TEST_F(GuestRunTest, VmProcessRunsTheGuestOnThreadsOfItsOwn) {
    script("cpu 60\nat 3 thread\n");
    start_ok();
    int pid = log_pid();
    std::vector<int> ids = thread_ids(pid);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], pid);
    // On Linux this call with a thread id changes that thread alone, so both are lowered one by
    // one. It has to happen before guest time 3: the late thread inherits 10 from its creator, and
    // the test then watches whether it goes back to the starting priority.
    for (int tid : ids) ASSERT_EQ(setpriority(PRIO_PROCESS, tid, 10), 0);

    usleep(1000000);
    // User plus system ticks since the thread began. The measurement ends well before the third
    // thread is due.
    long main_ticks = thread_field(pid, ids[0], 14) + thread_field(pid, ids[0], 15);
    long burner_ticks = thread_field(pid, ids[1], 14) + thread_field(pid, ids[1], 15);
    EXPECT_GT(burner_ticks, 2 * main_ticks) << burner_ticks << " vs " << main_ticks;

    ASSERT_TRUE(wait_for([&] { return thread_ids(pid).size() == 3; }));
    int late = thread_ids(pid)[2];
    // Raising a priority needs the privilege; without it the thread keeps 10.
    int expected = geteuid() == 0 ? 0 : 10;
    // Polled because the thread is visible in /proc before it has set its own priority.
    EXPECT_TRUE(wait_for([&] { return thread_field(pid, late, 19) == expected; }))
        << thread_field(pid, late, 19);
    EXPECT_EQ(thread_field(pid, ids[0], 19), 10);
    EXPECT_EQ(sim({"controlvm", "velto_test", "poweroff"}).status, 0);
}

TEST_F(GuestRunTest, ChildProcessBurnsInTheProcessTree) {
    script("cpu 1\nchild 50\n");
    start_ok();
    int pid = log_pid();
    int child = 0;
    // The lambda stores the pid it finds, so the child that ended the wait is the one measured
    // below.
    ASSERT_TRUE(wait_for([&] { return (child = child_of(pid)) > 0; }));
    long before = cpu_ticks(child);
    // Needs at least 6 more ticks, which shows the child itself burning. A child that died would
    // read as -1 and let the wait run out.
    ASSERT_TRUE(wait_for([&] { return cpu_ticks(child) > before + 5; }));
    EXPECT_EQ(sim({"controlvm", "velto_test", "poweroff"}).status, 0);
    // Powering off must take the child along with the VM process; it may go a little later, hence
    // the wait.
    EXPECT_TRUE(wait_for([&] { return !vm_process_alive(child, 0); }));
}

TEST_F(GuestRunTest, HardwareVirtualizationFaultsFailTheStartWithTheVersionsCode) {
    // first_error is matched as the beginning of standard error, and rc is the label the log line
    // uses, "hrc" in the 7.x rows and "rc" in the older ones. The code depends on the version too:
    // "disabled" gives one code for 7.0.14 and another for 4.3.40.
    const struct {
        const char* version;
        const char* kind;
        const char* vrc;
        const char* first_error;
        const char* rc;
    } cases[] = {
        {"7.0.14r161095", "disabled", "VERR_VMX_MSR_ALL_VMX_DISABLED",
         "VBoxManage: error: VT-x is disabled in the BIOS for all CPU modes "
         "(VERR_VMX_MSR_ALL_VMX_DISABLED)\n",
         "hrc"},
        {"6.1.50r161033", "disabled-vmx", "VERR_VMX_MSR_VMX_DISABLED",
         "VBoxManage: error: VT-x is disabled in the BIOS (VERR_VMX_MSR_VMX_DISABLED)\n", "rc"},
        {"7.2.6r172322", "disabled-lock", "VERR_VMX_MSR_LOCKING_FAILED",
         "VBoxManage: error: Failed to enable and lock VT-x features "
         "(VERR_VMX_MSR_LOCKING_FAILED)\n",
         "hrc"},
        {"4.3.40r117574", "disabled", "VERR_VMX_MSR_VMXON_DISABLED",
         "VBoxManage: error: VT-x is disabled in the BIOS. (VERR_VMX_MSR_VMXON_DISABLED)\n", "rc"},
        {"7.0.14r161095", "disabled-amd", "VERR_SVM_DISABLED",
         "VBoxManage: error: AMD-V is disabled in the BIOS (or by the host OS) "
         "(VERR_SVM_DISABLED)\n",
         "hrc"},
        {"7.0.14r161095", "unsupported", "VERR_VMX_NO_VMX",
         "VBoxManage: error: VT-x is not available (VERR_VMX_NO_VMX)\n", "hrc"},
        {"6.1.50r161033", "in-use", "VERR_VMX_IN_VMX_ROOT_MODE",
         "VBoxManage: error: VT-x is being used by another hypervisor "
         "(VERR_VMX_IN_VMX_ROOT_MODE).\n"
         "VBoxManage: error: VirtualBox can't operate in VMX root mode.",
         "rc"},
    };
    // One VM goes through the cases in turn, so the powered-off state checked at the end of a case
    // is also where the next start begins.
    for (const auto& c : cases) {
        faults(std::string("version ") + c.version + "\nvm hwvirt " + c.kind + "\n");
        SIM_RESULT r = start();
        EXPECT_EQ(r.out, "Waiting for VM \"velto_test\" to power on...\n") << c.kind;
        // rfind with position 0 can match at the very start alone, which makes this a starts-with
        // test.
        EXPECT_EQ(r.err.rfind(c.first_error, 0), 0u) << r.err;
        // 4.x names the component "Console", later ones "ConsoleWrap".
        EXPECT_NE(r.err.find("VBoxManage: error: Details: code NS_ERROR_FAILURE (0x80004005), "
                             "component Console"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(log_has(std::string("Power up failed (vrc=") + c.vrc + ", " + c.rc +
                            "=NS_ERROR_FAILURE (0X80004005))\n"))
            << vm_log();
        EXPECT_EQ(state(), "poweroff");
        EXPECT_FALSE(vm_process_alive(log_pid(), 0));
    }
}

TEST_F(GuestRunTest, HardwareVirtualizationFailureAfterStartShowsOnlineThenPowersOff) {
    faults("vm hwvirt in-use after-start\n");
    SIM_RESULT r = start();
    EXPECT_NE(r.out.find("has been successfully started."), std::string::npos) << r.all;
    EXPECT_EQ(r.all.find("(0x"), std::string::npos) << r.all;
    // Read once, right after the start: the VM must stay online for a while with the failure
    // already in its log, and power off later.
    EXPECT_EQ(state(), "running");
    EXPECT_TRUE(log_has("VERR_VMX_IN_VMX_ROOT_MODE")) << vm_log();
    EXPECT_TRUE(wait_for([&] { return state() == "poweroff"; }));
    EXPECT_FALSE(vm_process_alive(log_pid(), 0));
}

TEST_F(GuestRunTest, NoKernelDriverMeansNoVmStarts) {
    struct CASE {
        const char* setting;
        const char* warning;
    } cases[] = {
        {"kernel-module-warning", "WARNING: The vboxdrv kernel module is not loaded."},
        {"device-missing-warning", "WARNING: The character device /dev/vboxdrv does not exist."},
        {"device-missing-warning-debian",
         "WARNING: The character device /dev/vboxdrv does not exist."},
        {"not-compiled-warning", "WARNING: The compilation of the vboxdrv.ko kernel module"},
    };
    // Here the missing driver shows twice, as a warning and as a VM process that ends during
    // startup with exit code 1. The machine must stay powered off, not aborted.
    for (const CASE& c : cases) {
        faults(std::string("hostinfo ") + c.setting + "\n");
        SIM_RESULT r = start();
        EXPECT_NE(r.all.find(c.warning), std::string::npos) << c.setting;
        EXPECT_NE(r.err.find("has terminated unexpectedly during startup with exit code 1 (0x1)"),
                  std::string::npos)
            << c.setting << r.err;
        EXPECT_NE(r.err.find("(0x80004005)"), std::string::npos) << r.err;
        EXPECT_EQ(state(), "poweroff") << c.setting;
    }
    // The user-name warning alone stops nothing.
    faults("hostinfo user-name-warning\n");
    // This VM is left running, and TearDown kills it.
    EXPECT_EQ(start().status, 0);
    EXPECT_TRUE(wait_for([&] { return state() == "running"; }));
}

TEST_F(GuestRunTest, HostOutOfMemoryAtStartFailsIt) {
    // Time 0 makes the memory run out during the start itself, so startvm reports the error; the
    // tests with 0.3 let the start succeed first.
    faults("version 6.1.50r161033\nvm host-oom-at 0\n");
    SIM_RESULT r = start();
    EXPECT_NE(r.err.find("(VERR_NO_MEMORY)\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(0x80004005)"), std::string::npos);
    EXPECT_TRUE(log_has("Power up failed (vrc=VERR_NO_MEMORY, rc=NS_ERROR_FAILURE (0X80004005))"));
    EXPECT_EQ(state(), "poweroff");
}

TEST_F(GuestRunTest, HostOutOfLowMemoryAtStartFailsItFrom70) {
    faults("version 7.0.14r161095\nvm host-oom-at 0\n");
    SIM_RESULT r = start();
    EXPECT_EQ(r.err.rfind("VBoxManage: error: Out of memory condition when allocating memory with "
                          "low physical backing. (VERR_NO_LOW_MEMORY)\n"
                          "VBoxManage: error: Details: code NS_ERROR_FAILURE (0x80004005), "
                          "component ConsoleWrap, interface IConsole\n",
                          0),
              0u)
        << r.err;
    EXPECT_TRUE(
        log_has("Power up failed (vrc=VERR_NO_LOW_MEMORY, hrc=NS_ERROR_FAILURE (0X80004005))"))
        << vm_log();
    EXPECT_EQ(state(), "poweroff");
}

TEST_F(GuestRunTest, HostOutOfMemoryWhileRunningShowsOnlineThenAborts) {
    faults("version 6.1.50r161033\nvm host-oom-at 0.3\n");
    start_ok();
    ASSERT_TRUE(wait_for([&] { return log_has("VERR_NO_MEMORY"); }));
    // Still online when the code is in the log, so a poll can see it.
    EXPECT_EQ(state(), "running");
    EXPECT_TRUE(log_has("errorID=HostMemoryLow"));
    ASSERT_TRUE(wait_for([&] { return state() == "aborted"; }));
}

// No poll can see the VM running with the line in its log.
TEST_F(GuestRunTest, HostOutOfMemoryAbortsAtOnceWhenAsked) {
    faults("version 6.1.50r161033\nvm host-oom-at 0.3 aborts-after 0\n");
    start_ok();
    ASSERT_TRUE(wait_for([&] { return log_has("VERR_NO_MEMORY"); }));
    // Read once and without waiting, so the aborted state must already be in place when the line
    // can be read from the log.
    EXPECT_EQ(state(), "aborted");
    EXPECT_TRUE(log_has("errorID=HostMemoryLow"));
}

// 7.x: the page allocation fails and the VM stops in a guru meditation at
// once, so no poll sees it online with the code in its log.
TEST_F(GuestRunTest, HostOutOfMemoryWhileRunningIsAGuruMeditationFrom70) {
    faults("version 7.0.14r161095\nvm host-oom-at 0.3\n");
    start_ok();
    ASSERT_TRUE(wait_for([&] { return state() == "gurumeditation"; }));
    EXPECT_TRUE(log_has("PGM: Failed to procure handy pages; rc=VERR_NO_PAGE_MEMORY\n"))
        << vm_log();
    EXPECT_TRUE(log_has("Changing the VM state from 'RUNNING' to 'GURU_MEDITATION'\n"));
    EXPECT_FALSE(log_has("HostMemoryLow"));
    // The code logged above, VERR_NO_PAGE_MEMORY, does not contain this string, so the check does
    // not trip over it.
    EXPECT_FALSE(log_has("VERR_NO_MEMORY"));
    EXPECT_EQ(sim({"controlvm", "velto_test", "poweroff"}).status, 0);
    EXPECT_EQ(state(), "poweroff");
}

TEST_F(GuestRunTest, NoPidLineFaultLeavesItOutOfVBoxLog) {
    faults("vm no-pid-line\n");
    start_ok();
    EXPECT_EQ(state(), "running");
    // log_pid() would return 0 for such a log. The "Executable: " check shows that the rest of the
    // header is still written.
    EXPECT_FALSE(log_has("Process ID:"));
    EXPECT_TRUE(log_has("Executable: "));
    EXPECT_EQ(sim({"controlvm", "velto_test", "poweroff"}).status, 0);
}

TEST_F(GuestRunTest, AbortAndGuruFaultsStrikeAtTheirGuestTime) {
    faults("vm abort-at 0.3\n");
    start_ok();
    ASSERT_TRUE(wait_for([&] { return state() == "aborted"; }));
    // guest_seconds comes from the machine file, so the guest time reached must have been saved
    // although the VM aborted.
    EXPECT_GE(machine().guest_seconds, 0.3);

    faults("vm guru-at 0.3\n");
    start_ok();
    ASSERT_TRUE(wait_for([&] { return state() == "gurumeditation"; }));
    EXPECT_TRUE(vm_process_alive(log_pid(), 0));
    EXPECT_EQ(sim({"controlvm", "velto_test", "poweroff"}).status, 0);
}

TEST_F(GuestRunTest, NeverLeavesSavingKeepsTheProcessSaving) {
    faults("vm never-leaves-saving\n");
    start_ok();
    int pid = log_pid();
    SIM_RESULT save = sim({"controlvm", "velto_test", "savestate"});
    // The progress runs to 100% on standard error although the save does not complete: the state
    // stays at saving, and is checked again half a second later.
    EXPECT_EQ(save.err, "0%...10%...20%...30%...40%...50%...60%...70%...80%...90%...100%\n");
    EXPECT_EQ(state(), "saving");
    usleep(500000);
    EXPECT_EQ(state(), "saving");
    EXPECT_TRUE(vm_process_alive(pid, 0));
    // Poweroff is refused while saving, which leaves a signal as the way to end this process.
    SIM_RESULT off = sim({"controlvm", "velto_test", "poweroff"});
    EXPECT_NE(off.err.find("Invalid machine state: Saving (must be Running, Paused or Stuck)"),
              std::string::npos)
        << off.err;
    // What a wrapper does in the end: kill it.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    // A process cannot catch SIGKILL and so records nothing about its own end; the aborted state
    // has to be worked out from outside it.
    ASSERT_TRUE(wait_for([&] { return state() == "aborted"; }));
}

}  // namespace
