#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "controller/sim_vm_test_util.h"
#include "controller/vbox_vm.h"
#include "controller/vm_state.h"
#include "lib/util/clock.h"
#include "process/thread_nice.h"
#include "runtime/init_data_store.h"
#include "support/accelerated_clock.h"
#include "support/log_capture.h"
#include "support/vbox_sim_fixture.h"

namespace {

using TEXTS = std::vector<std::string>;
using ARGS = std::vector<std::string>;

// The code as the wrapper returns it: the unsigned 0x80004005 read as a signed int is -2147467259,
// the number that appears in the log.
const int E_FAIL_CODE = static_cast<int>(0x80004005u);

// The fields of /proc/<pid>/stat after the command name: [0] is the state,
// [16] the nice value, [11] and [12] user and system ticks.
std::vector<std::string> stat_fields(int pid) {
    // A process that is gone has no stat file; the line then stays empty and the result is an
    // empty vector, which the callers below treat as "no such process".
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::vector<std::string> fields;
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // split starts after the last one. Counting from there, field 3 of the file, the state,
    // becomes index 0.
    size_t close = line.rfind(')');
    if (close == std::string::npos) return fields;
    std::istringstream rest(line.substr(close + 1));
    for (std::string f; rest >> f;) fields.push_back(f);
    return fields;
}

// Running, not a zombie left for a parent that does not reap.
bool process_alive(int pid) {
    std::vector<std::string> f = stat_fields(pid);
    return !f.empty() && f[0] != "Z";
}

int process_nice(int pid) {
    std::vector<std::string> f = stat_fields(pid);
    // -100 lies outside the nice range of -20 to 19, so a vanished process cannot pass for one
    // with an expected priority.
    return f.size() > 16 ? std::stoi(f[16]) : -100;
}

// User plus system CPU seconds of one process.
double process_seconds(int pid) {
    std::vector<std::string> f = stat_fields(pid);
    // Ticks become seconds through the system's tick rate: at 100 ticks a second, 30 user and 20
    // system ticks give 0.5. A vanished process gives -1, which fails the "at least" checks.
    return f.size() > 12 ? (std::stod(f[11]) + std::stod(f[12])) / sysconf(_SC_CLK_TCK) : -1;
}

// The nice values of the threads of pid, lowest first: the order in which
// /proc lists the threads is no promise (it differs on the 32-bit build).
std::vector<int> thread_nices(int pid) {
    std::vector<int> nices;
    std::string task = "/proc/" + std::to_string(pid) + "/task/";
    for (int tid : process_thread_ids(pid)) {
        std::ifstream in(task + std::to_string(tid) + "/stat");
        std::string line;
        std::getline(in, line);
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::vector<std::string> f;
        for (std::string field; rest >> field;) f.push_back(field);
        nices.push_back(f.size() > 16 ? std::stoi(f[16]) : -100);
    }
    std::sort(nices.begin(), nices.end());
    return nices;
}

// The first process whose parent is pid; 0 when none.
int child_of(int pid) {
    // This lists the children started by the process's main thread. An unreadable or empty list
    // leaves the initial 0.
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    int child = 0;
    in >> child;
    return child;
}

// A registered VM "velto_test" in the slot, addressed by its name. The
// stand-in is driven directly (outside the controller) to set the scene.
class VboxVmRunControlTest : public VboxSimTest {
  protected:
    void SetUp() override {
        VboxSimTest::SetUp();
        vm.vm_base_name = "velto_test";
        vm.vm_identifier = "velto_test";
        runtime_init_data().slot = 0;
        // Every test starts from a VM that is registered but powered off; a failed registration
        // ends the test here instead of causing odd failures later.
        ASSERT_EQ(sim("createvm --name velto_test --basefolder \"" + slot +
                      "\" --ostype Linux26_64 --register"),
                  0);
    }
    void TearDown() override {
        // No VM process outlives the test, whatever failed.
        sim("controlvm velto_test poweroff");
        int pid = log_pid();
        // The id comes from a log that may outlive its process, so the command line is checked
        // before the kill: a reused id must not cost some other process its life. The base
        // teardown runs last because the steps above still need the slot's files.
        if (pid > 0 && process_alive(pid) && is_vm_process(pid)) kill(pid, SIGKILL);
        VboxSimTest::TearDown();
    }

    int sim(const std::string& command, std::string* output = nullptr) {
        return sim_run(command, output);
    }
    std::string sim_state() { return sim_vm_state("velto_test"); }
    bool wait_for_state(const std::string& want) {
        return wait_for_sim_vm_state("velto_test", want);
    }
    // Starts the VM behind the controller's back: vm.online and vm.vm_pid keep their old values
    // until the test polls or sets them.
    void start_vm() {
        ASSERT_EQ(sim("startvm velto_test --type headless"), 0);
        ASSERT_TRUE(wait_for_state("running"));
    }
    // The VM process's id as VBox.log shows it; 0 when there is none.
    int log_pid() const {
        std::string log = read_file("slot/velto_test/Logs/VBox.log");
        size_t at = log.find("Process ID: ");
        // The label is 12 characters long. atoi skips blanks and stops at the line's end, and
        // gives 0 when no number follows.
        return at == std::string::npos ? 0 : atoi(log.c_str() + at + 12);
    }
    bool is_vm_process(int pid) const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
        // The arguments are separated by NUL bytes, so the whole file is read into a string that
        // can hold them. For a process that is gone the text is empty and the answer is false.
        std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return cmdline.find("VBoxHeadless") != std::string::npos;
    }
    // The VBoxManage runs so far (the VM process logs its own start too).
    std::vector<ARGS> manage_calls() const {
        std::vector<ARGS> result;
        for (const SIM_CALL_ARGS& call : calls())
            if (call.program == "VBoxManage") result.push_back(call.args);
        return result;
    }
    std::string replay() const { return read_file("slot/vbox_replay.txt"); }
    void forget_replay() const { unlink(path("slot/vbox_replay.txt").c_str()); }

    // The state flags as one text, so a failing step shows all of them.
    std::string flags() const {
        std::string text;
        if (vm.online) text += "online ";
        if (vm.suspended) text += "suspended ";
        if (vm.saving) text += "saving ";
        if (vm.restoring) text += "restoring ";
        if (vm.crashed) text += "crashed ";
        return text;
    }

    vboxmanage::VBOX_VM vm;
};

// Walks one VM through its states and polls after each change. Each good poll overwrites all five
// flags, so a flag left from the step before would show up in the text.
TEST_F(VboxVmRunControlTest, PollSetsTheFlagsOfEachState) {
    // A powered-off VM clears every flag.
    vm.online = vm.suspended = vm.saving = vm.restoring = vm.crashed = true;
    EXPECT_EQ(vm.poll(false), 0);
    EXPECT_EQ(flags(), "");

    start_vm();
    EXPECT_EQ(vm.poll(false), 0);
    EXPECT_EQ(flags(), "online ");

    ASSERT_EQ(sim("controlvm velto_test pause"), 0);
    EXPECT_EQ(vm.poll(false), 0);
    EXPECT_EQ(flags(), "online suspended ");

    // Holds the VM in the saving state long enough to be polled. Saving still counts as online,
    // which is why stop must also wait for the saving flag to clear.
    set_faults("vm never-leaves-saving\n");
    ASSERT_EQ(sim("controlvm velto_test savestate"), 0);
    EXPECT_EQ(vm.poll(false), 0);
    EXPECT_EQ(flags(), "online saving ");

    // A VM process that dies without a word reads as aborted.
    int pid = log_pid();
    ASSERT_TRUE(pid > 0 && is_vm_process(pid));
    kill(pid, SIGKILL);
    // The signal takes effect a little later, and a poll made too early could still read "saving".
    // The wait is capped at 10 s so a stuck process fails the test instead of hanging it.
    for (double deadline = now_seconds() + 10; process_alive(pid) && now_seconds() < deadline;)
        sleep_seconds(0.05);
    EXPECT_EQ(vm.poll(false), 0);
    EXPECT_EQ(flags(), "crashed ");

    // The state query is never traced, and addresses the VM as the rest do.
    EXPECT_EQ(read_file("slot/vbox_trace.txt"), "");
    EXPECT_EQ(manage_calls().back(), (ARGS{"-q", "showvminfo", "velto_test", "--machinereadable"}));
}

// The remembered state belongs to the process, not to the VM object, so it survives from test to
// test. The other tests here poll with logging only where the query fails, which leaves it alone,
// and this one ends on poweroff again.
TEST_F(VboxVmRunControlTest, PollLogsStateChanges) {
    // The remembered state starts as poweroff: no change on a first poweroff.
    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.poll(true), 0); });
    EXPECT_EQ(lines, TEXTS{"VM is no longer is a running state. It is in 'poweroff'."});

    start_vm();
    lines = log_texts([&] { EXPECT_EQ(vm.poll(true), 0); });
    EXPECT_EQ(lines, TEXTS{"VM state change detected. (old = 'poweroff', new = 'running')"});
    lines = log_texts([&] { EXPECT_EQ(vm.poll(true), 0); });
    EXPECT_EQ(lines, TEXTS{});

    // Polls without log_state neither log nor remember.
    ASSERT_EQ(sim("controlvm velto_test pause"), 0);
    lines = log_texts([&] { EXPECT_EQ(vm.poll(false), 0); });
    EXPECT_EQ(lines, TEXTS{});

    // poll reports a vanished process only for a nonzero id, and the direct start did not set one.
    vm.vm_pid = log_pid();
    ASSERT_EQ(sim("controlvm velto_test poweroff"), 0);
    // The process check comes before the state query, hence the order of the lines. The old state
    // is 'running' although the VM was paused in between, because the silent poll did not remember
    // "paused".
    lines = log_texts([&] { EXPECT_EQ(vm.poll(true), 0); });
    EXPECT_EQ(lines, (TEXTS{"Status Report: virtualbox/vboxheadless is no longer running.",
                            "VM is no longer is a running state. It is in 'poweroff'.",
                            "VM state change detected. (old = 'running', new = 'poweroff')"}));
    // Said on every poll while the process is gone.
    lines = log_texts([&] { EXPECT_EQ(vm.poll(false), 0); });
    EXPECT_EQ(lines, TEXTS{"Status Report: virtualbox/vboxheadless is no longer running."});
}

// A checkpoint pauses the VM and takes its snapshot without --live: from 5.0
// VirtualBox shows "onlinesnapshotting" meanwhile. The VM is still there.
TEST_F(VboxVmRunControlTest, PollDuringACheckpointSnapshotReadsTheVmOnline) {
    start_vm();
    ASSERT_EQ(vm.poll(true), 0);
    ASSERT_EQ(sim("controlvm velto_test pause"), 0);
    ASSERT_TRUE(wait_for_state("paused"));
    ASSERT_EQ(vm.poll(true), 0);

    std::atomic<bool> done(false);
    std::string polled;
    TEXTS lines = log_texts([&] {
        std::thread taker([&] {
            EXPECT_EQ(sim("snapshot velto_test take velto_1"), 0);
            done = true;
        });
        while (!done) {
            EXPECT_EQ(vm.poll(true), 0);
            polled += flags() == "online " || flags() == "online suspended " ? "" : flags() + "; ";
        }
        taker.join();
    });
    EXPECT_EQ(polled, "") << "a poll read the VM as not running";
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "VM state change detected. (old = 'paused', new = 'onlinesnapshotting')"),
              lines.end())
        << "no poll saw the snapshot";
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("no longer is a running state"), std::string::npos) << line;
    }
}

TEST_F(VboxVmRunControlTest, FailedPollKeepsTheFlagsAndStillReadsTheLogs) {
    const char* const faults[] = {
        "on showvminfo do no-vmstate\n",
        "on showvminfo do error E_FAIL 0x80004005 The object is not ready\n",
    };
    write_file("slot/vbox-sim-guest.txt", "at 0 log hello from the guest\n");
    start_vm();
    // The guest's lines are relayed for the VM process the controller knows.
    vm.vm_pid = log_pid();
    ASSERT_EQ(sim("controlvm velto_test pause"), 0);
    ASSERT_EQ(vm.poll(false), 0);
    ASSERT_EQ(flags(), "online suspended ");
    // The relayed line, once it is in the log.
    for (double deadline = now_seconds() + 10; now_seconds() < deadline; sleep_seconds(0.05))
        if (read_file("slot/velto_test/Logs/VBox.log").find("hello from") != std::string::npos)
            break;

    for (const char* fault : faults) {
        set_faults(fault);
        vm.vm_log_tail.clear();
        vm.last_guest_log_time = GUEST_LOG_TIME();
        TEXTS lines = log_texts([&] { EXPECT_EQ(vm.poll(true), -148) << fault; });
        EXPECT_EQ(flags(), "online suspended ") << fault;
        EXPECT_NE(vm.vm_log_tail.find("Process ID: "), std::string::npos) << fault;
        // No state change is logged, and the query's failure is not the
        // poll's to report.
        EXPECT_EQ(lines, TEXTS{"Guest Log: hello from the guest"}) << fault;
    }
}

TEST_F(VboxVmRunControlTest, StartWaitsForTheProcessId) {
    // A slot number other than the fixture's 0 shows that the log line takes it from the init
    // data.
    runtime_init_data().slot = 7;
    const struct {
        bool headless;
        ARGS args;
        std::string line;
    } cases[] = {
        {true,
         {"-q", "startvm", "velto_test", "--type", "headless"},
         "VBoxManage -q startvm \"velto_test\" --type headless\n"},
        {false, {"-q", "startvm", "velto_test"}, "VBoxManage -q startvm \"velto_test\"\n"},
    };
    for (const auto& c : cases) {
        // Each pass looks at its own commands only. The replay must then hold the start command
        // alone, as the wait for the process id reads the log file and runs no tool.
        forget_replay();
        vm.headless = c.headless;
        TEXTS lines = log_texts([&] { EXPECT_EQ(vm.start(), 0); });
        int pid = log_pid();
        ASSERT_GT(pid, 0);
        // In the second pass the object still holds the first VM's id when start is called; start
        // clears it before waiting, so a match here means the new id was found.
        EXPECT_EQ(vm.vm_pid, pid);
        EXPECT_TRUE(is_vm_process(pid));
        EXPECT_EQ(lines, (TEXTS{"Starting VM. (velto_test, slot#7)",
                                "Successfully started VM. (PID = '" + std::to_string(pid) + "')"}));
        EXPECT_EQ(manage_calls().back(), c.args);
        EXPECT_EQ(replay(), c.line);
        // The VM must be off before the next pass can start it again.
        ASSERT_EQ(sim("controlvm velto_test poweroff"), 0);
    }
}

TEST_F(VboxVmRunControlTest, StartFailsWithTheCommandsCode) {
    set_faults("on startvm do error E_FAIL 0x80004005 The VM session was aborted\n");
    vm.vm_pid = 0;
    // A failed command skips the wait for a process id, so its code comes back at once and
    // unchanged.
    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.start(), E_FAIL_CODE); });
    // The command and its output are logged between the error line and the final one, so only the
    // first two lines and the last are compared.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "Starting VM. (velto_test, slot#0)");
    EXPECT_EQ(lines[1], "Error in start VM for VM: -2147467259");
    EXPECT_EQ(lines.back(), "VM failed to start.");
    EXPECT_EQ(vm.vm_pid, 0);
    // Not retried: a second start could meet a VM half up.
    ARGS startvm = {"-q", "startvm", "velto_test", "--type", "headless"};
    std::vector<ARGS> runs = manage_calls();
    EXPECT_EQ(std::count(runs.begin(), runs.end(), startvm), 1);
}

// 46 s: the whole wait for a process id that never shows.
TEST_F(VboxVmRunControlTest, StartTimesOutWithoutAProcessId) {
    RUN_WITH_ACCELERATED_CLOCK(10);
    set_faults("vm no-pid-line\n");
    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.start(), -182); });
    EXPECT_EQ(lines, (TEXTS{"Starting VM. (velto_test, slot#0)", "VM failed to start."}));
    EXPECT_EQ(vm.vm_pid, 0);
    EXPECT_EQ(sim_state(), "running");
}

TEST_F(VboxVmRunControlTest, StopAndPoweroffARunningVm) {
    const struct {
        int (vboxmanage::VBOX_VM::*operation)();
        const char* first_line;
        ARGS args;
        const char* state;
    } cases[] = {
        {&vboxmanage::VBOX_VM::stop,
         "Stopping VM.",
         {"-q", "controlvm", "velto_test", "savestate"},
         "saved"},
        {&vboxmanage::VBOX_VM::poweroff,
         "Powering off VM.",
         {"-q", "controlvm", "velto_test", "poweroff"},
         "poweroff"},
    };
    for (const auto& c : cases) {
        start_vm();
        // stop and poweroff go by the online flag, so without this poll they would return before
        // sending a request.
        ASSERT_EQ(vm.poll(false), 0);
        ASSERT_TRUE(vm.online);
        forget_replay();
        size_t before = manage_calls().size();
        TEXTS lines = log_texts([&] { EXPECT_EQ((vm.*c.operation)(), 0); });
        EXPECT_EQ(lines, (TEXTS{c.first_line, "Successfully stopped VM."}));
        EXPECT_EQ(flags(), "");
        EXPECT_EQ(sim_state(), c.state);
        ASSERT_GT(manage_calls().size(), before);
        // The first command after the mark is the request; the state queries of the waiting loop
        // follow it. Those are kept out of the replay file, so the replay check below sees the
        // request alone.
        EXPECT_EQ(manage_calls()[before], c.args);
        EXPECT_EQ(replay(), "VBoxManage -q controlvm \"velto_test\" " + c.args.back() + "\n");
    }
}

TEST_F(VboxVmRunControlTest, StopAndPoweroffDoNothingWhenNotOnline) {
    start_vm();
    // The VM really runs, but the flag says otherwise, and the flag decides. The process id is
    // deliberately not filled in: with a live one, poweroff would take the process for stuck after
    // its 5 s grace and send the request.
    vm.online = false;
    size_t before = calls().size();
    TEXTS lines = log_texts([&] {
        EXPECT_EQ(vm.stop(), 0);
        EXPECT_EQ(vm.poweroff(), 0);
    });
    EXPECT_EQ(lines, (TEXTS{"Stopping VM.", "Powering off VM."}));
    EXPECT_EQ(calls().size(), before);
    EXPECT_EQ(sim_state(), "running");
}

// Guru meditation keeps the VM process and its session: powering off ends
// it, so a cleanup can deregister the VM; a saved state cannot be taken. A
// process that ends by itself once the VM is off is left to do so.
TEST_F(VboxVmRunControlTest, PoweroffEndsTheProcessOfAVmInGuruMeditation) {
    write_file("slot/vbox-sim-guest.txt", "at 0.2 guru\n");
    start_vm();
    ASSERT_TRUE(wait_for_state("gurumeditation"));
    // Fills in vm.vm_pid from the log. Without an id poweroff could not notice the surviving
    // process and would return at once.
    ASSERT_EQ(vm.vm_process_id(), 0);
    int pid = vm.vm_pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(vm.poll(false), 0);
    ASSERT_FALSE(vm.online);
    ASSERT_TRUE(vm.crashed);
    size_t before = manage_calls().size();
    // stop looks at the online flag only, so it returns without running a command even though the
    // process lives on.
    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.stop(), 0); });
    EXPECT_EQ(lines, (TEXTS{"Stopping VM."}));
    EXPECT_EQ(manage_calls().size(), before);
    // Here the process first gets 5 s to end by itself; as it stays, the request is sent and the
    // wait lasts until the process is gone too. The poll that finds it gone adds the status line.
    lines = log_texts([&] { EXPECT_EQ(vm.poweroff(), 0); });
    EXPECT_EQ(lines, (TEXTS{"Powering off VM.",
                            "Status Report: virtualbox/vboxheadless is no longer running.",
                            "Successfully stopped VM."}));
    ASSERT_GT(manage_calls().size(), before);
    EXPECT_EQ(manage_calls()[before], (ARGS{"-q", "controlvm", "velto_test", "poweroff"}));
    EXPECT_FALSE(process_alive(pid));
    EXPECT_EQ(sim_state(), "poweroff");
}

// 300 s: the whole wait for a VM that never leaves "saving".
TEST_F(VboxVmRunControlTest, StopKillsAVmThatStaysSaving) {
    RUN_WITH_ACCELERATED_CLOCK(20);
    set_faults("vm never-leaves-saving\n");
    start_vm();
    ASSERT_EQ(vm.poll(false), 0);
    vm.vm_pid = log_pid();
    ASSERT_TRUE(vm.vm_pid > 0 && is_vm_process(vm.vm_pid));
    double started = now_seconds();
    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.stop(), 0); });
    EXPECT_GE(now_seconds() - started, 300);
    EXPECT_EQ(lines, (TEXTS{"Stopping VM.", "VM did not stop when requested.",
                            "VM was successfully terminated."}));
    EXPECT_TRUE(vm.saving);
    // Gone by the time stop returns, not merely signalled.
    EXPECT_FALSE(process_alive(vm.vm_pid));
}

TEST_F(VboxVmRunControlTest, PauseAndResumeMoveTheFlagsAndThePriority) {
    start_vm();
    vm.vm_pid = log_pid();
    ASSERT_GT(vm.vm_pid, 0);
    // Gives pause something to undo: the nice value goes from 10 to 0 on pause and back to 10 on
    // resume. On Linux, going back to 0 needs the right to raise a priority, so the test depends
    // on the account it runs under.
    vm.lower_vm_priority();
    EXPECT_EQ(process_nice(vm.vm_pid), 10);

    forget_replay();
    EXPECT_EQ(vm.pause(), 0);
    EXPECT_TRUE(vm.suspended);
    EXPECT_EQ(process_nice(vm.vm_pid), 0);
    EXPECT_EQ(sim_state(), "paused");

    EXPECT_EQ(vm.resume(), 0);
    EXPECT_FALSE(vm.suspended);
    EXPECT_EQ(process_nice(vm.vm_pid), 10);
    EXPECT_EQ(sim_state(), "running");
    EXPECT_EQ(replay(),
              "VBoxManage -q controlvm \"velto_test\" pause\n"
              "VBoxManage -q controlvm \"velto_test\" resume\n");

    // A refused pause (retried for 5 s) leaves the flag as it was.
    set_faults(
        "on controlvm match \"pause\" do error E_FAIL 0x80004005 The "
        "object is not ready\n");
    forget_replay();
    EXPECT_EQ(vm.pause(), E_FAIL_CODE);
    EXPECT_FALSE(vm.suspended);
    std::string six;
    // One first try and five retries, unlike startvm, which runs once.
    for (int i = 0; i < 6; i++) six += "VBoxManage -q controlvm \"velto_test\" pause\n";
    EXPECT_EQ(replay(), six);
}

// "is not currently running." carries no code, only exit status 1: neither
// request was carried out, and the flags say so.
TEST_F(VboxVmRunControlTest, PauseAndResumeOfAVmWithoutProcessFail) {
    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.pause(), VBM_FAILED_WITHOUT_CODE); });
    EXPECT_FALSE(vm.suspended);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Error in pause VM for VM: -148"), lines.end());

    vm.suspended = true;
    EXPECT_EQ(vm.resume(), VBM_FAILED_WITHOUT_CODE);
    EXPECT_TRUE(vm.suspended);
    std::vector<ARGS> runs = manage_calls();
    EXPECT_EQ(std::count(runs.begin(), runs.end(), ARGS{"-q", "controlvm", "velto_test", "resume"}),
              6);
}

// A result name holding a code becomes the VM's description, which every
// poll reads back: the VM must still be seen running.
TEST_F(VboxVmRunControlTest, PollReadsAVmWhoseDescriptionHoldsACode) {
    ASSERT_EQ(sim("modifyvm velto_test --description \"wu_9 (0x1f)\""), 0);
    start_vm();
    EXPECT_EQ(vm.poll(false), 0);
    EXPECT_EQ(flags(), "online ");
}

// The VM's process: its id from VBox.log, its wait status, CPU time and
// nice value.
using VboxVmProcessTest = VboxVmRunControlTest;

TEST_F(VboxVmProcessTest, ProcessIdFromTheLog) {
    // The VM never starts in this test, so the log folder does not exist yet.
    ASSERT_EQ(mkdir(path("slot/velto_test/Logs").c_str(), 0755), 0);
    const struct {
        const char* log;
        int result;
        int pid;
    } cases[] = {
        {"00:00:00.000100 Executable: /usr/bin/VBoxHeadless\n"
         "00:00:00.000200 Process ID: 4711\n"
         "00:00:00.000300 Package type: LINUX_64BITS_GENERIC\n",
         0, 4711},
        {"00:00:00.000200 Process ID:    \n", -161, 99},
        {"00:00:00.000100 Executable: /usr/bin/VBoxHeadless\n", -161, 99},
    };
    for (const auto& c : cases) {
        write_file("slot/velto_test/Logs/VBox.log", c.log);
        // A marker that tells "left alone" from "set to 0": a log without a usable number must
        // return -161 and keep the old id.
        vm.vm_pid = 99;
        EXPECT_EQ(vm.vm_process_id(), c.result) << c.log;
        EXPECT_EQ(vm.vm_pid, c.pid) << c.log;
    }
}

TEST_F(VboxVmProcessTest, ExitCodeOnlyOfAChild) {
    // The VM process VirtualBox starts is not the wrapper's child.
    start_vm();
    vm.vm_pid = log_pid();
    // 99 shows that the call writes the code even when it has none to report: a process that is
    // not a child, running or ended, gives 0.
    uint32_t code = 99;
    EXPECT_EQ(vm.vm_exit_code(code), 0);
    EXPECT_EQ(code, 0u);
    ASSERT_EQ(sim("controlvm velto_test poweroff"), 0);
    code = 99;
    EXPECT_EQ(vm.vm_exit_code(code), 0);
    EXPECT_EQ(code, 0u);

    // A child's raw status, once it has ended.
    fflush(nullptr);
    pid_t child = fork();
    // _exit ends the child on the spot, without running the test's cleanup a second time. The
    // status must not be 0, since the loop below takes 0 for "not ended yet".
    if (child == 0) _exit(3);
    vm.vm_pid = child;
    code = 0;
    for (double deadline = now_seconds() + 10; code == 0 && now_seconds() < deadline;) {
        EXPECT_EQ(vm.vm_exit_code(code), 0);
        sleep_seconds(0.01);
    }
    // The raw wait status keeps the exit code in its second byte: 3 becomes 768, not 3.
    EXPECT_EQ(code, 3u << 8);

    vm.vm_pid = 0;
    code = 99;
    EXPECT_EQ(vm.vm_exit_code(code), 0);
    EXPECT_EQ(code, 0u);
}

TEST_F(VboxVmProcessTest, CpuTimeOfTheProcessTreeNeverDecreases) {
    // Both the VM process and a child of it burn CPU time, so the sum over the tree differs
    // clearly from the VM process alone.
    write_file("slot/vbox-sim-guest.txt", "cpu 30\nchild 30\n");
    start_vm();
    vm.vm_pid = log_pid();
    int child = 0;
    for (double deadline = now_seconds() + 10; !child && now_seconds() < deadline;
         sleep_seconds(0.05))
        child = child_of(vm.vm_pid);
    ASSERT_GT(child, 0);
    // Enough burnt for both to show whole ticks.
    for (double deadline = now_seconds() + 20;
         process_seconds(child) < 0.5 && now_seconds() < deadline;)
        sleep_seconds(0.1);
    ASSERT_GE(process_seconds(child), 0.5);

    // The usage keeps growing, so the method's figure is enclosed between a reading taken before
    // and one taken after. The margin of 0.011 s is just over one tick at 100 ticks a second.
    double vm_alone = process_seconds(vm.vm_pid);
    double before = vm_alone + process_seconds(child);
    double seconds = vm.vm_cpu_time();
    double after = process_seconds(vm.vm_pid) + process_seconds(child);
    EXPECT_GE(seconds, before - 0.011);
    EXPECT_LE(seconds, after + 0.011);
    // Proves the child is counted: with 0.6 s for the VM and 0.5 s for the child, the sum of 1.1
    // passes the bound of 1.0, while the VM's own time would stay near 0.6.
    EXPECT_GT(seconds, vm_alone + 0.4);
    EXPECT_EQ(vm.reported_cpu_time, seconds);

    // The last reported time acts as a floor: a measurement below it returns the old figure, so
    // the total does not fall when a process leaves the tree.
    vm.reported_cpu_time = 1e6;
    EXPECT_EQ(vm.vm_cpu_time(), 1e6);
}

// On Linux each thread has its own nice value, and the guest runs on the VM
// process's other threads. A thread the VM starts later and that sets its
// own value is lowered at the next CPU-time reading; after a reset, readings
// leave the threads alone.
TEST_F(VboxVmProcessTest, PriorityReachesEveryThreadOfTheVmProcess) {
    write_file("slot/vbox-sim-guest.txt", "at 3 thread\n");
    start_vm();
    vm.vm_pid = log_pid();
    ASSERT_EQ(thread_nices(vm.vm_pid), (std::vector<int>{0, 0}));
    vm.lower_vm_priority();
    EXPECT_EQ(thread_nices(vm.vm_pid), (std::vector<int>{10, 10}));

    std::vector<int> started_later = {0, 10, 10};
    for (double deadline = now_seconds() + 20;
         thread_nices(vm.vm_pid) != started_later && now_seconds() < deadline;)
        sleep_seconds(0.05);
    ASSERT_EQ(thread_nices(vm.vm_pid), started_later);
    vm.vm_cpu_time();
    EXPECT_EQ(thread_nices(vm.vm_pid), (std::vector<int>{10, 10, 10}));

    vm.reset_vm_priority();
    EXPECT_EQ(thread_nices(vm.vm_pid), (std::vector<int>{0, 0, 0}));
    vm.vm_cpu_time();
    EXPECT_EQ(thread_nices(vm.vm_pid), (std::vector<int>{0, 0, 0}));
}

TEST_F(VboxVmProcessTest, LaunchServiceDoesNothing) {
    EXPECT_EQ(vm.launch_service(), -148);
}

TEST_F(VboxVmProcessTest, LaunchVmProcessRunsTheProgramByItsPath) {
    // The program lies in the slot; PATH is never searched for it.
    write_file("slot/VirtualBox.exe",
               "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > args.txt\n");
    ASSERT_EQ(chmod(path("slot/VirtualBox.exe").c_str(), 0755), 0);
    const struct {
        bool headless;
        std::string command;
        int exit_status;
        std::string args;
    } cases[] = {
        {true, "VboxHeadless.exe --startvm velto_test --vrde config", ENOENT, ""},
        {false, "VirtualBox.exe --startvm velto_test --no-startvm-errormsgbox", 0,
         "[--startvm]\n[velto_test]\n[--no-startvm-errormsgbox]\n"},
    };
    for (const auto& c : cases) {
        forget_replay();
        unlink(path("slot/vbox_trace.txt").c_str());
        vm.headless = c.headless;
        vm.vm_pid = 0;
        EXPECT_EQ(vm.launch_vm_process(), 0);
        // Guards the wait below: waitpid with 0 or -1 would wait for some other child.
        ASSERT_GT(vm.vm_pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(vm.vm_pid, &status, 0), vm.vm_pid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exit_status) << c.command;
        EXPECT_EQ(read_file("slot/args.txt"), c.args);
        EXPECT_EQ(replay(), c.command + "\n");
        std::string trace = read_file("slot/vbox_trace.txt");
        // The record describes the launch, not the program's end, so its exit code is 0 even where
        // the child ends with ENOENT.
        std::string record = "\nCommand: " + c.command + "\nExit Code: 0\nOutput:\n\n";
        ASSERT_GE(trace.size(), record.size());
        EXPECT_EQ(trace.substr(trace.size() - record.size()), record);
        EXPECT_EQ(trace.find("Command: "), trace.rfind("Command: ")) << "one record";
    }
}

}  // namespace
