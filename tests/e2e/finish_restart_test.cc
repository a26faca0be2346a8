// A finish removes the VM and its disk before it tells the client. tessaron
// killed in between (vbox-sim's kill-caller cuts it off right after a step
// of the removal) leaves a slot that the client starts again as it is; the
// restart must finish the way the first run had decided, without the VM.
#include <string>
#include <vector>

#include "e2e/e2e_harness.h"

namespace {

std::string job_xml(const std::string& body) {
    return "<vbox_job>\n"
           "    <os_name>Linux26_64</os_name>\n"
           "    <memory_size_mb>256</memory_size_mb>\n"
           "    <enable_shared_directory/>\n"
           "    <completion_trigger_file>done</completion_trigger_file>\n" +
           body + "</vbox_job>\n";
}

// After the disk image was deleted; after the VM was unregistered, its disk
// still there but detached.
const char CUT_AFTER_DISK_DELETED[] =
    "on closemedium match \"vm_image.vdi --delete\" times 1 do kill-caller\n";
const char CUT_AFTER_UNREGISTER[] = "on unregistervm times 1 do kill-caller\n";

struct FINISH_CUT {
    const char* name;
    std::string job_body, guest_script, cut;
    std::string finish_text;  // velto_finish_called of the restart
    int status;
    // The record of the finish lost too (the guest's completion file alone
    // tells the restart).
    bool record_lost = false;
};

std::ostream& operator<<(std::ostream& os, const FINISH_CUT& c) {
    return os << c.name;
}

class E2eFinishRestartTest : public E2eTest, public ::testing::WithParamInterface<FINISH_CUT> {
  protected:
    int startvm_calls() const {
        int n = 0;
        for (const auto& call : sim_calls()) {
            for (const std::string& word : call) n += word == "startvm";
        }
        return n;
    }
};

TEST_P(E2eFinishRestartTest, RestartFinishesAsTheCutFinishWould) {
    const FINISH_CUT& c = GetParam();
    write_job(job_xml(c.job_body), c.guest_script);
    set_faults(c.cut);
    set_scenario("");
    E2E_SESSION cut = run_job();
    ASSERT_EQ(cut.runs.size(), 1u) << cut.json;
    ASSERT_EQ(cut.runs[0].signal, 9) << cut.json << tessaron_log();
    ASSERT_FALSE(cut.runs[0].finish_called);
    if (c.record_lost) {
        ASSERT_EQ(remove((slot_dir + "/vbox_finishing.txt").c_str()), 0);
    }

    copy_job_into_slot = false;
    E2E_SESSION restart = run_job();
    ASSERT_EQ(restart.runs.size(), 1u) << restart.json;
    const E2E_RUN& r = restart.runs[0];
    EXPECT_TRUE(r.exited) << restart.json;
    EXPECT_EQ(r.exit_status, c.status) << tessaron_log();
    EXPECT_TRUE(r.finish_called) << tessaron_log();
    EXPECT_EQ(r.finish_text, c.finish_text);
    EXPECT_FALSE(r.temporary_exit) << r.temporary_exit_text;
    // The restart never ran the job's VM again.
    EXPECT_EQ(startvm_calls(), 1) << tessaron_log();
    if (c.record_lost) {
        EXPECT_EQ(log_count("VM Completion File Detected."), 2) << tessaron_log();
    } else {
        EXPECT_TRUE(log_has("An earlier run was finishing this job (exit status " +
                            std::to_string(c.status) + "); finishing it."))
            << tessaron_log();
    }
    EXPECT_EQ(registered_vms(), std::vector<std::string>{});
    EXPECT_EQ(registered_disks(), std::vector<std::string>{});
    EXPECT_FALSE(e2e_path_exists(slot_dir + "/vm_image.vdi"));
    EXPECT_EQ(vm_processes_alive(), 0);
}

FINISH_CUT cut(const char* name, const std::string& guest, const std::string& cut_rule,
               int status) {
    FINISH_CUT c;
    c.name = name;
    c.guest_script = guest;
    c.cut = cut_rule;
    c.status = status;
    c.finish_text = std::to_string(status) + "\n";
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, E2eFinishRestartTest,
    ::testing::Values(
        cut("CompletionCutAfterTheDiskIsDeleted", "at 2 write done 0\n", CUT_AFTER_DISK_DELETED, 0),
        cut("CompletionCutAfterTheVmIsUnregistered", "at 2 write done 0\n", CUT_AFTER_UNREGISTER,
            0),
        [] {
            FINISH_CUT c = cut("CompletionWithNoticeCut", "at 2 write done 7\\n1\\nall done\\n\n",
                               CUT_AFTER_DISK_DELETED, 1);
            c.finish_text = "1\nall done\n\nnotice\n";
            return c;
        }(),
        [] {
            FINISH_CUT c = cut("CompletionFileAloneTellsTheRestart", "at 2 write done 0\n",
                               CUT_AFTER_UNREGISTER, 0);
            c.record_lost = true;
            return c;
        }(),
        cut("GuestShutdownCut", "at 2 shutdown 0\n", CUT_AFTER_DISK_DELETED, 0),
        cut("GuestOutOfMemoryCut", "at 2 oom\n", CUT_AFTER_DISK_DELETED, 205),
        [] {
            FINISH_CUT c = cut("JobDurationUsedUpCut", "", CUT_AFTER_DISK_DELETED, 0);
            c.job_body = "    <job_duration>3</job_duration>\n";
            return c;
        }()),
    [](const ::testing::TestParamInfo<FINISH_CUT>& info) { return info.param.name; });

}  // namespace
