// A VBoxManage that never stops printing (a broken installation), end to
// end: the wrapper keeps no more than its output limit, and when memory runs
// out all the same the job still ends on a defined path with the VM powered
// off and registered. The flood starts once the job is in its loop, and an
// address-space limit is put on the running tessaron then, so that a wrapper
// that kept everything fails at once instead of taking the machine's memory.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/e2e_harness.h"
#include "hostile_input_support.h"

namespace {

const char JOB_XML[] =
    "<vbox_job>\n"
    "    <os_name>Linux26_64</os_name>\n"
    "    <memory_size_mb>512</memory_size_mb>\n"
    "</vbox_job>\n";

// The first iteration of the loop logs the checkpoint interval.
const char IN_THE_LOOP[] = "Checkpoint Interval is now";

// The next state poll prints without end.
const char ENDLESS_POLL[] = "on showvminfo times 1 do endless\n";

// VmSize of /proc/<pid>/status in kB, -1 when it cannot be read.
long vm_size_kb(int pid) {
    std::string status = e2e_file_text("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmSize:");
    if (at == std::string::npos) return -1;
    return atol(status.c_str() + at + 7);
}

}  // namespace

class HostileToolOutputTest : public E2eTest {
  protected:
    // Limits pid's address space to what it maps now plus headroom_kb, then
    // has the next state poll flood its output. The rules file is replaced
    // whole: the sim reads it at every call.
    void flood_with_headroom(int pid, long headroom_kb) {
        kb_before = vm_hwm_kb(pid);
        long size_kb = vm_size_kb(pid);
        ASSERT_GT(size_kb, 0);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(size_kb + headroom_kb) * 1024;
        ASSERT_EQ(prlimit(pid, RLIMIT_AS, &limit, nullptr), 0);
        const std::string rules = home_dir + "/vbox-sim-faults.txt";
        FILE* f = fopen((rules + ".tmp").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(ENDLESS_POLL, f);
        fclose(f);
        ASSERT_EQ(rename((rules + ".tmp").c_str(), rules.c_str()), 0);
    }

    // The defined ending of a job whose VirtualBox went wrong: a temporary
    // exit a day later, the VM powered off and still registered.
    void expect_powered_off_and_restarted_later(const E2E_SESSION& s) {
        ASSERT_EQ(s.runs.size(), 1u) << s.json;
        EXPECT_TRUE(s.runs[0].exited) << "signal " << s.runs[0].signal << "\n" << tessaron_log();
        EXPECT_FALSE(s.runs[0].timed_out) << tessaron_log();
        EXPECT_EQ(s.runs[0].exit_status, 0) << tessaron_log();
        EXPECT_FALSE(s.runs[0].finish_called) << tessaron_log();
        EXPECT_EQ(s.runs[0].temporary_exit_text, "86400\nVM job unmanageable, restarting later.\n")
            << tessaron_log();
        const std::string vm = e2e_vm_name("slot_runner_result");
        EXPECT_EQ(registered_vms(), std::vector<std::string>{vm});
        EXPECT_EQ(vm_state(vm), "poweroff") << tessaron_log();
        EXPECT_EQ(vm_processes_alive(), 0);
    }

    long kb_before = -1;
};

// The flood runs until the tool's time limit (accelerated here); the wrapper
// drains it all along, keeps 4 MiB, and takes the failed poll for lost
// contact with VirtualBox. The address-space limit, far above what that
// needs, is only there to stop a wrapper that kept everything.
TEST_F(HostileToolOutputTest, EndlessToolEndsAtItsTimeLimitWithBoundedMemory) {
    write_job(JOB_XML);
    RUN_WATCHER watch(slot_dir, IN_THE_LOOP,
                      [&](int pid) { flood_with_headroom(pid, 1024L * 1024); });
    E2E_SESSION s = run_job({}, {}, 30, 3000);
    watch.stop();
    ASSERT_TRUE(watch.acted());
    expect_powered_off_and_restarted_later(s);
    EXPECT_TRUE(
        log_has("VBoxManage printed more than 4194304 bytes; dropped the rest and failed "
                "the run."))
        << tessaron_log();
    EXPECT_TRUE(log_has("VBoxManage did not finish within 900 seconds; stopped it."));
    EXPECT_TRUE(
        log_has("ERROR: Tessaron lost communication with VirtualBox, rescheduling task "
                "for a later time."));
    // The output limit and the string's growth above it, with room to spare.
    EXPECT_LT(watch.peak_kb() - kb_before, 16L * 1024);
    printf("RECORD endless-vboxmanage: VmHWM before %ld kB, peak %ld kB\n", kb_before,
           watch.peak_kb());
}

// With less memory left than the output limit needs, the allocation fails
// in the middle of the poll: the exception is caught where the loop is
// entered, and the job ends as any unmanageable one does.
TEST_F(HostileToolOutputTest, AllocationFailureInTheLoopPowersOffAndExitsTemporarily) {
    if (E2E_ADDRESS_SANITIZER)
        GTEST_SKIP() << "an address-space limit stops AddressSanitizer itself";
    write_job(JOB_XML);
    RUN_WATCHER watch(slot_dir, IN_THE_LOOP, [&](int pid) { flood_with_headroom(pid, 1024); });
    E2E_SESSION s = run_job();
    watch.stop();
    ASSERT_TRUE(watch.acted());
    expect_powered_off_and_restarted_later(s);
    EXPECT_TRUE(
        log_has("ERROR: Unexpected failure (std::bad_alloc), rescheduling task for a "
                "later time."))
        << tessaron_log();
}
