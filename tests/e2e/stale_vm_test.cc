// A VM left in the slot by an earlier job, still holding the disk this job
// brings at the same path, in whatever state it was left: the real tessaron
// under slot-runner and vbox-sim removes it without taking the job's files
// with it, and the job then runs. Also the contextualization layout with a
// cache disk, whose slot has no disk image at all.
#include <sys/stat.h>
#include <sys/wait.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/e2e_harness.h"
#include "lib/util/clock.h"

namespace {

const char* const JOB_XML =
    "<vbox_job>\n"
    "  <os_name>Linux26_64</os_name>\n"
    "  <memory_size_mb>256</memory_size_mb>\n"
    "  <enable_shared_directory/>\n"
    "  <completion_trigger_file>job_done</completion_trigger_file>\n"
    "</vbox_job>\n";

const char* const CACHE_DISK_JOB_XML =
    "<vbox_job>\n"
    "  <os_name>Linux26_64</os_name>\n"
    "  <memory_size_mb>256</memory_size_mb>\n"
    "  <enable_shared_directory/>\n"
    "  <enable_isocontextualization/>\n"
    "  <enable_cache_disk/>\n"
    "  <completion_trigger_file>job_done</completion_trigger_file>\n"
    "</vbox_job>\n";

// The guest completes once the client has asked the first run to quit.
const char* const GUEST = "cpu 30\nat 14 write job_done 0\\n\n";
const char* const QUIT_FIRST_RUN = "at 8 quit\n";

constexpr double SPEED = 3;

const char* const STALE_VM = "velto_earlier_job";

class E2eStaleVmTest : public E2eTest {
  protected:
    // Runs VBoxManage -q <args> on the test's home, outside tessaron: its
    // output.
    std::string sim(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {std::string(SIM_BIN_DIR) + "/VBoxManage", "-q"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out = path("stale-sim-out.txt");
        pid_t pid = e2e_start_in_group(dir, argv, home_dir, out, out);
        int wstatus = 0;
        if (pid > 0) waitpid(pid, &wstatus, 0);
        return e2e_file_text(out);
    }
    void sim_ok(const std::vector<std::string>& args) {
        std::string out = sim(args);
        ASSERT_EQ(out.find("(0x"), std::string::npos) << args[0] << ": " << out;
    }
    bool wait_for_state(const std::string& want) {
        for (double end = now_seconds() + 30; now_seconds() < end; sleep_seconds(0.05)) {
            if (vm_state(STALE_VM) == want) return true;
        }
        ADD_FAILURE() << "stale VM in state " << vm_state(STALE_VM) << ", waited for " << want;
        return false;
    }

    // The earlier job's VM, made in the slot as tessaron makes one, with
    // the slot's file `disk` as its hard disk, brought into `state`.
    void leave_stale_vm(const std::string& state, const std::string& disk) {
        std::string slot_file = slot_dir + "/" + disk;
        sim_ok({"createvm", "--name", STALE_VM, "--basefolder", slot_dir, "--ostype", "Linux26_64",
                "--register"});
        sim_ok({"storagectl", STALE_VM, "--name", "Hard Disk Controller", "--add", "sata",
                "--controller", "IntelAHCI", "--portcount", "3"});
        sim_ok({"storageattach", STALE_VM, "--storagectl", "Hard Disk Controller", "--port", "0",
                "--device", "0", "--type", "hdd", "--medium", slot_file});
        if (state == "poweroff") return;
        // The guest it ran; the slot's copy of this job's script replaces it.
        if (state == "aborted") write_file("slot/vbox-sim-guest.txt", "at 0.5 crash\n");
        if (state == "gurumeditation") write_file("slot/vbox-sim-guest.txt", "at 0.5 guru\n");
        sim_ok({"startvm", STALE_VM, "--type", "headless"});
        if (state == "aborted" || state == "gurumeditation") {
            wait_for_state(state);
            return;
        }
        ASSERT_TRUE(wait_for_state("running"));
        if (state == "paused") sim_ok({"controlvm", STALE_VM, "pause"});
        if (state == "saved" || state == "aborted-saved")
            sim_ok({"controlvm", STALE_VM, "savestate"});
        if (state == "aborted-saved") {
            // What VirtualBox 7 leaves of a VM that died restoring its saved
            // state, set in the stand-in's settings file: no timing can miss it.
            std::string file = slot_dir + "/" + STALE_VM + "/" + STALE_VM + ".vbox";
            std::string text = e2e_file_text(file);
            size_t at = text.find("\nstate\tsaved\n");
            ASSERT_NE(at, std::string::npos) << text;
            text.replace(at, 13, "\nstate\taborted-saved\n");
            write_file("slot/" + std::string(STALE_VM) + "/" + STALE_VM + ".vbox", text);
        }
        ASSERT_EQ(vm_state(STALE_VM), state);
    }

    // The slot as the client fills it for the job, before tessaron starts.
    void copy_job_file_to_slot(const std::string& name) {
        mkdir(slot_dir.c_str(), 0700);
        write_file("slot/" + name, e2e_file_text(job_dir + "/" + name));
    }

    int messages_starting(const std::string& prefix) const {
        int n = 0;
        for (const std::string& m : log_messages()) n += m.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

    bool stale_vm_registered() {
        for (const std::string& name : registered_vms()) {
            if (name == STALE_VM) return true;
        }
        return false;
    }

    // The first run quits with the job's VM made and running, every file of
    // the job where the client put it; the next run finishes the job.
    void expect_job_runs_with_its_files(const std::vector<std::string>& files) {
        set_scenario(QUIT_FIRST_RUN);
        E2E_SESSION first = run_job({}, {}, SPEED);
        ASSERT_EQ(first.runs.size(), 1u) << first.json;
        EXPECT_EQ(first.runs[0].temporary_exit_text, "86400\n") << tessaron_log();
        EXPECT_EQ(messages_starting("Successfully started VM. (PID = "), 1) << tessaron_log();
        EXPECT_EQ(vm_state(e2e_vm_name("slot_runner_result")), "poweroff") << tessaron_log();
        for (const std::string& file : files) {
            EXPECT_EQ(e2e_file_text(slot_dir + "/" + file), e2e_file_text(job_dir + "/" + file))
                << file << " is not as the job brought it\n"
                << tessaron_log();
        }
        EXPECT_FALSE(stale_vm_registered());

        set_scenario("");
        E2E_SESSION second = run_job({}, {}, SPEED);
        ASSERT_EQ(second.runs.size(), 1u) << second.json;
        EXPECT_EQ(second.runs[0].exit_status, 0) << tessaron_log();
        EXPECT_EQ(second.runs[0].finish_text, "0\n");
        EXPECT_EQ(log_count("VM Completion File Detected."), 1);
        EXPECT_TRUE(registered_vms().empty());
        EXPECT_EQ(vm_processes_alive(), 0);
    }
};

class E2eStaleVmStateTest : public E2eStaleVmTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(E2eStaleVmStateTest, StaleVmGoesWithoutTheJobsFiles) {
    write_job(JOB_XML, GUEST);
    copy_job_file_to_slot("vm_image.vdi");
    leave_stale_vm(GetParam(), "vm_image.vdi");
    expect_job_runs_with_its_files({"vm_image.vdi", "vbox_job.xml"});
}

INSTANTIATE_TEST_SUITE_P(States, E2eStaleVmStateTest,
                         ::testing::Values("saved", "aborted-saved", "running", "paused",
                                           "gurumeditation", "aborted", "poweroff"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             if (name == "aborted-saved") name = "abortedsaved";
                             return name;
                         });

// Contextualization with a cache disk: the slot holds no vm_image.vdi,
// which no VM can hold; the cache disk decides, in a fresh slot as after an
// earlier job's VM left saved with it.
class E2eCacheDiskTest : public E2eStaleVmTest,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(E2eCacheDiskTest, CacheDiskLayoutStartsAndRestarts) {
    write_job_file("vbox_job.xml", CACHE_DISK_JOB_XML);
    write_job_file("vm_isocontext.iso", "ISO 9660 stand-in\n");
    write_job_file("vm_cache.vdi", "<<< cache disk stand-in >>>\n");
    write_job_file("vbox-sim-guest.txt", GUEST);
    std::string stale_state = GetParam();
    if (!stale_state.empty()) {
        copy_job_file_to_slot("vm_cache.vdi");
        leave_stale_vm(stale_state, "vm_cache.vdi");
    }
    expect_job_runs_with_its_files({"vm_cache.vdi", "vm_isocontext.iso"});
    EXPECT_FALSE(e2e_path_exists(slot_dir + "/vm_image.vdi"));
    EXPECT_EQ(messages_starting("Error in get HDD info for VM: "), 0) << tessaron_log();
}

INSTANTIATE_TEST_SUITE_P(Slots, E2eCacheDiskTest, ::testing::Values("", "saved"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "stale_saved_vm" : "fresh_slot");
                         });

}  // namespace
