// tessaron killed while it creates the VM (vbox-sim's kill-caller cuts it off
// right after one of the creation's commands) leaves a VM that lacks what
// came after the cut. The client starts the slot again as it is; the restart
// must make the VM whole and run the job to its end.
#include <string>
#include <vector>

#include "e2e/e2e_harness.h"

namespace {

const char JOB_XML[] =
    "<vbox_job>\n"
    "    <os_name>Linux26_64</os_name>\n"
    "    <memory_size_mb>256</memory_size_mb>\n"
    "    <enable_shared_directory/>\n"
    "    <completion_trigger_file>done</completion_trigger_file>\n"
    "</vbox_job>\n";

struct CREATION_CUT {
    const char* name;
    const char* rule;
};

std::ostream& operator<<(std::ostream& os, const CREATION_CUT& c) {
    return os << c.name;
}

class E2eCreationCutTest : public E2eTest, public ::testing::WithParamInterface<CREATION_CUT> {
  protected:
    int calls_of(const std::string& subcommand) const {
        int n = 0;
        for (const auto& call : sim_calls()) {
            for (const std::string& word : call) n += word == subcommand;
        }
        return n;
    }
};

TEST_P(E2eCreationCutTest, RestartMakesTheVmWholeAndFinishes) {
    write_job(JOB_XML, "at 2 write done 0\n");
    set_faults(GetParam().rule);
    set_scenario("");
    E2E_SESSION cut = run_job();
    ASSERT_EQ(cut.runs.size(), 1u) << cut.json;
    ASSERT_EQ(cut.runs[0].signal, 9) << cut.json << tessaron_log();
    ASSERT_EQ(calls_of("startvm"), 0);

    set_faults("");
    copy_job_into_slot = false;
    E2E_SESSION restart = run_job();
    ASSERT_EQ(restart.runs.size(), 1u) << restart.json;
    const E2E_RUN& r = restart.runs[0];
    EXPECT_FALSE(r.timed_out) << "the half-made VM was started as it was\n" << tessaron_log();
    EXPECT_EQ(r.exit_status, 0) << tessaron_log();
    EXPECT_EQ(r.finish_text, "0\n") << tessaron_log();
    EXPECT_TRUE(log_has("An earlier run was cut off while it created the VM; creating it again."))
        << tessaron_log();
    EXPECT_EQ(calls_of("createvm"), 2);
    EXPECT_EQ(registered_vms(), std::vector<std::string>{});
    EXPECT_EQ(registered_disks(), std::vector<std::string>{});
    EXPECT_EQ(vm_processes_alive(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, E2eCreationCutTest,
    ::testing::Values(
        CREATION_CUT{"AfterTheVmIsRegistered", "on createvm times 1 do kill-caller\n"},
        CREATION_CUT{"AfterTheDiskIsAttached", "on storageattach times 1 do kill-caller\n"}),
    [](const ::testing::TestParamInfo<CREATION_CUT>& info) { return info.param.name; });

}  // namespace
