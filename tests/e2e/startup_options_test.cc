// How the command line, the init data and standalone running shape the VM
// the real tessaron makes, and the init data it hands the guest on the
// floppy.
#include "e2e/startup_e2e_fixture.h"

namespace {

// With no client there are no session results to read, so the checks use the exit status, the
// finish file in the slot, the log and the recorded VBoxManage calls.
TEST_F(E2eStartupTest, StandaloneRunNamesTheVmAndFloppyAndShowsAWindow) {
    // Without init data there is no host description to show hardware
    // virtualisation, so the guest is one that runs without it.
    std::string job = FLOPPY_JOB_XML;
    // 10 is the length of "Linux26_64", so the whole name is replaced and no "_64" is left behind.
    job.replace(job.find("Linux26_64"), 10, "Linux26");
    write_job(job, QUICK_GUEST);
    // write_job must come first, because run_standalone copies the job's files into the slot. It
    // returns -1 for a signal or a hang, so 0 means that tessaron exited by itself.
    EXPECT_EQ(run_standalone(120), 0) << tessaron_log();

    EXPECT_EQ(e2e_file_text(slot_dir + "/velto_finish_called"), "0\n");
    std::vector<std::vector<std::string>> calls = sim_calls();
    EXPECT_TRUE(has_call(calls, "createvm", "velto_standalone")) << tessaron_log();
    // The leading slash and the plain name matter: a run under the client has a number in it, as
    // in vm_floppy_0.img, which this text does not match.
    EXPECT_TRUE(has_call(calls, "storageattach", "/vm_floppy.img"));
    bool window = false;
    for (const auto& call : calls) {
        if (subcommand(call) != "startvm") continue;
        // True when "headless" is not among the arguments. Without a startvm call the flag stays
        // false and the test fails too.
        window = std::find(call.begin(), call.end(), "headless") == call.end();
    }
    EXPECT_TRUE(window) << "the VM was started headless";
    EXPECT_TRUE(log_has("Detected: Headless Mode Disabled"));

    // The adapter joins the bandwidth group once the group exists, before the
    // VM starts.
    auto first = [&](const std::vector<std::string>& wanted) {
        // Finds the first call that holds the wanted arguments side by side and in order. When
        // there is none the result is calls.size(), which is past every real index.
        for (size_t i = 0; i < calls.size(); i++) {
            if (std::search(calls[i].begin(), calls[i].end(), wanted.begin(), wanted.end()) !=
                calls[i].end())
                return i;
        }
        return calls.size();
    };
    size_t group = first({"bandwidthctl", "velto_standalone", "add", "velto_standalone_net"});
    size_t join =
        first({"modifyvm", "velto_standalone", "--nicbandwidthgroup1", "velto_standalone_net"});
    size_t start = first({"startvm"});
    EXPECT_LT(group, join);
    EXPECT_LT(join, start);
    // Closes the chain group < join < start < calls.size(), which proves that the three calls were
    // found as well as their order.
    EXPECT_LT(start, calls.size());
    expect_vm_removed();
}

TEST_F(E2eStartupTest, VmimageOptionAttachesTheNumberedImage) {
    // Writing come_back brings a temporary exit, not a finish, so the VM and its disk are still
    // registered when the checks below look at them.
    write_job(JOB_XML, "at 3 write come_back 60\\n\n");
    write_job_file("vm_image_3.vdi", "stand-in image 3");
    E2E_SESSION s = run_job({}, {"--vmimage", "3"});

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].temporary_exit_text, "60\n");
    std::vector<std::vector<std::string>> calls = sim_calls();
    EXPECT_TRUE(has_call(calls, "storageattach", slot_dir + "/vm_image_3.vdi")) << tessaron_log();
    // The default image's path is not part of "/vm_image_3.vdi", so this check cannot be set off
    // by the numbered image.
    EXPECT_FALSE(has_call(calls, "storageattach", slot_dir + "/vm_image.vdi"));
    std::vector<std::string> disks = registered_disks();
    EXPECT_EQ(disks, std::vector<std::string>{slot_dir + "/vm_image_3.vdi"});
}

TEST_F(E2eStartupTest, NcpusOptionRoundsUpOverTheInitData) {
    write_job(JOB_XML, "at 3 write come_back 60\\n\n");
    // slot-runner puts 1 in the init data while tessaron's own option asks for 2.5. The option
    // wins and is rounded up to 3.
    E2E_SESSION s = run_job({"--ncpus", "1"}, {"--ncpus", "2.5"});

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].temporary_exit_text, "60\n");
    EXPECT_TRUE(log_has("Setting CPU Count for VM. (3)")) << tessaron_log();
    // Read from the VM itself, not the log. The temporary exit has left it registered.
    EXPECT_EQ(vm_value(e2e_vm_name("slot_runner_result"), "cpus"), "3");
}

TEST_F(E2eStartupTest, TrickleOptionSendsElapsedTimeTrickles) {
    // With an interval of 5, trickles fall due at 5 and 10, and the guest is done at 13, before
    // the one at 15.
    write_job(JOB_XML, "at 13 write job_done 0\\n\n");
    E2E_SESSION s = run_job({}, {"--trickle", "5"}, 4);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].finish_text, "0\n");
    EXPECT_TRUE(log_has("Feature: Enabling trickle-ups (Interval: 5.000000)")) << tessaron_log();
    // An assertion, since the next lines read the first two entries. More than two are allowed,
    // because the end is noticed some time after the guest writes its file.
    ASSERT_GE(s.trickles.size(), 2u) << s.json;
    EXPECT_EQ(s.trickles[0].text, "<variety>cpu_time</variety>\n<cpu_time>5.000000</cpu_time>");
    EXPECT_EQ(s.trickles[1].text, "<variety>cpu_time</variety>\n<cpu_time>10.000000</cpu_time>");
    EXPECT_EQ(log_count("Status Report: Trickle-Up Event."), (int)s.trickles.size());
}

TEST_F(E2eStartupTest, FloppyCarriesTheInitDataFile) {
    // The guest copies the floppy's content into the shared directory at 4 and completes at 5. The
    // copy must come first, or the job could end without it.
    write_job(FLOPPY_JOB_XML, "at 4 floppy-to from_floppy.txt\nat 5 write job_done 0\\n\n");
    E2E_SESSION s = run_job({}, {}, 3);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].finish_text, "0\n");
    std::string init_data = e2e_file_text(slot_dir + "/init_data.xml");
    // Without this an empty init data file would match an empty copy and the test would prove
    // nothing.
    ASSERT_FALSE(init_data.empty());
    EXPECT_EQ(e2e_file_text(slot_dir + "/shared/from_floppy.txt"), init_data);
    EXPECT_TRUE(has_call(sim_calls(), "storageattach", slot_dir + "/vm_floppy_0.img"));
}

TEST_F(E2eStartupTest, FloppyCarriesNameValueLinesInTheMurvFormat) {
    std::string job = FLOPPY_JOB_XML;
    // Inserted just before the closing tag, so that the new element lands inside vbox_job.
    job.insert(job.find("</vbox_job>"), "  <enable_murv_dataformat/>\n");
    write_job(job, "at 4 floppy-to from_floppy.txt\nat 5 write job_done 0\\n\n");
    E2E_SESSION s = run_job({"--slot", "2"}, {}, 3);

    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].finish_text, "0\n");
    // The whole text is compared, so the order of the names, the empty values and the last newline
    // count too.
    EXPECT_EQ(e2e_file_text(slot_dir + "/shared/from_floppy.txt"),
              "VELTO_USERNAME=\n"
              "VELTO_AUTHENTICATOR=\n"
              "VELTO_USERID=0\n"
              "VELTO_HOSTID=0\n"
              "VELTO_USER_TOTAL_CREDIT=0\n"
              "VELTO_HOST_TOTAL_CREDIT=0\n");
    // The slot number given to slot-runner ends up in the image's name: 2 here, 0 in the test
    // above, which gives none.
    EXPECT_TRUE(has_call(sim_calls(), "storageattach", slot_dir + "/vm_floppy_2.img"));
}

}  // namespace
