// Hostile input end to end: texts full of shell metacharacters, names that
// try to leave shared/ or the slot, links planted in shared/, huge guest and
// client files, a damaged checkpoint. Every run must end on one of the
// design's exit paths with its log line, never by a signal or the harness's
// time bound, and must leave the folder beside the slot ("outside", which
// the hostile texts and names point at) exactly as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/e2e_harness.h"
#include "hostile_input_support.h"

namespace {

// The relay looks at shared/ every 10th second: those runs are accelerated.
constexpr double RELAY_SPEED = 4;

const char SECRET[] = "7\n1\nHOST-SECRET\n";  // as a completion file: code 1 and a notice
const char HOST_PROGRESS[] = "0.77\n";

std::string job_xml(const std::string& body) {
    return "<vbox_job>\n"
           "    <os_name>Linux26_64</os_name>\n"
           "    <memory_size_mb>512</memory_size_mb>\n"
           "    <enable_shared_directory/>\n" +
           body + "</vbox_job>\n";
}

// The arguments after `option` in every call that has it.
std::vector<std::string> values_of(const std::vector<std::vector<std::string>>& calls,
                                   const std::string& option) {
    std::vector<std::string> values;
    for (const auto& call : calls) {
        for (size_t i = 0; i + 1 < call.size(); i++) {
            if (call[i] == option) values.push_back(call[i + 1]);
        }
    }
    return values;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

class HostileInputTest : public E2eTest {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        outside_dir = path("outside");
        ASSERT_EQ(mkdir(outside_dir.c_str(), 0700), 0);
        write_file("outside/secret", SECRET);
        write_file("outside/progress", HOST_PROGRESS);
        outside_before = tree_record(outside_dir);
    }

    void TearDown() override {
        // A job value VirtualBox refuses as a syntax error is the job's
        // mistake, not a quoting one; such a case checks that log itself.
        if (syntax_errors_checked) unlink((home_dir + "/vbox-sim-syntax-errors.log").c_str());
        E2eTest::TearDown();
    }

    // A text that runs commands touching outside/pwned* if any shell ever
    // sees it (in the slot, the wrapper's working directory), with every
    // metacharacter, blanks and a line feed. Short enough for the init data's
    // 255-character fields.
    std::string hostile(const std::string& tag) const {
        std::string o = "../outside/pwned_" + tag;
        return "x $(touch " + o + "1); `touch " + o + "2` | touch " + o + "3 & touch " + o +
               "4 > " + o + "5 'q' \"r\" *\nnext";
    }

    void expect_defined_ending(const E2E_SESSION& s) {
        ASSERT_FALSE(s.runs.empty()) << s.json;
        for (const E2E_RUN& r : s.runs) {
            EXPECT_TRUE(r.exited) << "signal " << r.signal << "\n" << tessaron_log();
            EXPECT_FALSE(r.timed_out) << tessaron_log();
        }
    }

    // outside/ is byte for byte as before, and no hostile text ran a command
    // anywhere in the case's folder.
    void expect_nothing_outside_touched() {
        EXPECT_EQ(tree_record(outside_dir), outside_before);
        for (const auto& entry : tree_record(dir)) {
            size_t slash = entry.first.rfind('/');
            std::string base = entry.first.substr(slash == std::string::npos ? 0 : slash + 1);
            EXPECT_NE(base.compare(0, 5, "pwned"), 0) << entry.first;
        }
    }

    // Every argument that holds a hostile text is exactly one of them.
    void expect_only_whole_arguments(const std::vector<std::string>& texts) {
        for (const auto& call : sim_calls()) {
            for (const std::string& arg : call) {
                if (arg.find("pwned") == std::string::npos) continue;
                EXPECT_TRUE(contains(texts, arg)) << "argument: " << arg;
            }
        }
    }

    std::string outside_dir;
    std::map<std::string, std::string> outside_before;
    bool syntax_errors_checked = false;
};

TEST_F(HostileInputTest, MetacharactersInJobTextsAndOptionsStayWholeArguments) {
    const std::string os = hostile("os");
    const std::string result = hostile("result");
    // A slot file: no slash, the rest of the metacharacters.
    const std::string copied = "in $(touch pwned6); `touch pwned7` | x & y > z * 'q' \"r\"";
    write_job(
        "<vbox_job>\n"
        "    <os_name>" +
            xml_text(os) +
            "</os_name>\n"
            "    <memory_size_mb>512</memory_size_mb>\n"
            "    <enable_shared_directory/>\n"
            "    <copy_to_shared>" +
            xml_text(copied) +
            "</copy_to_shared>\n"
            "    <completion_trigger_file>done</completion_trigger_file>\n"
            "</vbox_job>\n",
        "at 3 write done 0\n");
    write_job_file(copied, "COPIED");
    write_job_file("vm_image_3.vdi", "stand-in image 3");
    const std::string o = "../outside/pwned_opt";
    E2E_SESSION s =
        run_job({"--result-name", result},
                {"--trickle", "5; touch " + o + "1", "--memory_size_mb", "256 $(touch " + o + "2)",
                 "--ncpus", "1`touch " + o + "3`", "--vmimage", "3 $(touch " + o + "4)"});
    expect_defined_ending(s);
    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].finish_text, "0\n") << tessaron_log();
    EXPECT_TRUE(log_has("VM Completion File Detected."));

    std::vector<std::vector<std::string>> calls = sim_calls();
    EXPECT_EQ(values_of(calls, "--ostype"), std::vector<std::string>{os}) << tessaron_log();
    EXPECT_TRUE(contains(values_of(calls, "--description"), result));
    // The result name reaches commands only as the digest in the VM's name.
    EXPECT_TRUE(contains(values_of(calls, "--name"), e2e_vm_name(result)));
    // Numeric options are numbers: their tails run nothing and go nowhere.
    EXPECT_TRUE(log_has("Feature: Enabling trickle-ups (Interval: 5.000000)")) << tessaron_log();
    EXPECT_TRUE(contains(values_of(calls, "--medium"), slot_dir + "/vm_image_3.vdi"));
    EXPECT_EQ(values_of(calls, "--memory"), std::vector<std::string>{"512"});
    expect_only_whole_arguments({os, result});

    EXPECT_TRUE(log_has("Successfully copied '" + copied + "' to the shared directory."));
    EXPECT_EQ(e2e_file_text(slot_dir + "/shared/" + copied), "COPIED");
    expect_nothing_outside_touched();
}

// Numbers with a tail do not convert: the field keeps its default (the job
// reader logs the text), so the tail never reaches a command line.
TEST_F(HostileInputTest, PortForwardFieldsWithMetacharactersAreNotNumbers) {
    const std::string o = "../outside/pwned_pf";
    write_job(job_xml("    <enable_network/>\n"
                      "    <pf_guest_port>80;touch " +
                      o +
                      "1</pf_guest_port>\n"
                      "    <port_forward>\n"
                      "        <host_port>5000 $(touch " +
                      o +
                      "2)</host_port>\n"
                      "        <guest_port>22</guest_port>\n"
                      "        <nports>`touch " +
                      o +
                      "3`</nports>\n"
                      "    </port_forward>\n"
                      "    <completion_trigger_file>done</completion_trigger_file>\n"),
              "at 3 write done 0\n");
    E2E_SESSION s = run_job();
    expect_defined_ending(s);
    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].finish_text, "0\n") << tessaron_log();
    // A refused value is logged by its tags; the text itself was consumed.
    for (const char* line : {"VBOX_JOB::parse(): unexpected text pf_guest_port",
                             "VBOX_JOB::parse(): unexpected text /pf_guest_port",
                             "VBOX_PORT_FORWARD::parse(): unexpected text host_port",
                             "VBOX_PORT_FORWARD::parse(): unexpected text /host_port",
                             "VBOX_PORT_FORWARD::parse(): unexpected text nports",
                             "VBOX_PORT_FORWARD::parse(): unexpected text /nports",
                             "VBOX_PORT_FORWARD::parse(): unspecified host port",
                             "VBOX_JOB::parse(): ignoring port forward rule without host or guest "
                             "port"}) {
        EXPECT_EQ(log_count(line), 1) << line << "\n" << tessaron_log();
    }
    // No rule at all: the guest port 0 means no web application forward, and
    // the rule without a host port is not passed on.
    EXPECT_TRUE(values_of(sim_calls(), "--natpf1").empty());
    expect_only_whole_arguments({});
    expect_nothing_outside_touched();
}

struct StartFailureCase {
    const char* name;
    const char* element;      // the job element given a hostile value
    bool syntax_error;        // VirtualBox refuses the value as a syntax error
    const char* error_line;   // the wrapper's line for the failed command
    const char* finish_text;  // velto_finish_called: the command's result code
};

std::ostream& operator<<(std::ostream& os, const StartFailureCase& c) {
    return os << c.name;
}

class HostileStartFailureTest : public HostileInputTest,
                                public ::testing::WithParamInterface<StartFailureCase> {};

// Values VirtualBox refuses: the VM cannot be made, and the start fails on the
// design's path for an unrecognised failure (the VM cleaned up, its logs
// dumped, the job finished with the failure's code).
TEST_P(HostileStartFailureTest, RefusedValueEndsTheStart) {
    const StartFailureCase& c = GetParam();
    const std::string value = hostile(c.name);
    std::string body = "<vbox_job>\n    <os_name>Linux26_64</os_name>\n";
    if (std::string(c.element) != "memory_size_mb") {
        body += "    <memory_size_mb>512</memory_size_mb>\n";
    }
    body += std::string("    <") + c.element + ">" + xml_text(value) + "</" + c.element +
            ">\n    <completion_trigger_file>done</completion_trigger_file>\n</vbox_job>\n";
    write_job(body, "at 3 write done 0\n");
    E2E_SESSION s = run_job();
    expect_defined_ending(s);
    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].finish_text, c.finish_text) << tessaron_log();
    EXPECT_TRUE(log_has(c.error_line));
    EXPECT_TRUE(log_has("    Hypervisor System Log:"));
    EXPECT_TRUE(registered_vms().empty());
    expect_only_whole_arguments({value});
    if (c.syntax_error) {
        std::vector<std::string> lines =
            e2e_lines(e2e_file_text(home_dir + "/vbox-sim-syntax-errors.log"));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("\tstoragectl\t"), std::string::npos) << lines[0];
        syntax_errors_checked = true;
    }
    expect_nothing_outside_touched();
}

INSTANTIATE_TEST_SUITE_P(
    HostileInputTest, HostileStartFailureTest,
    // A storage controller VirtualBox would not add leaves the disk nowhere
    // to go (0x80bb0001); memory that is no number stays 0 (0x80070057).
    ::testing::Values(StartFailureCase{"ControllerType", "vm_disk_controller_type", true,
                                       "Error in storage attach (fixed disk) for VM: -2135228415",
                                       "-2135228415\n"},
                      StartFailureCase{"ControllerModel", "vm_disk_controller_model", true,
                                       "Error in storage attach (fixed disk) for VM: -2135228415",
                                       "-2135228415\n"},
                      StartFailureCase{"MemoryAsText", "memory_size_mb", false,
                                       "Error in modifymem for VM: -2147024809", "-2147024809\n"}),
    [](const ::testing::TestParamInfo<StartFailureCase>& info) {
        return std::string(info.param.name);
    });

// Names from the job file that leave shared/ (or the slot, for the files
// copied in) are refused, each with its line; the files they name outside are
// neither read, sent, uploaded, copied nor deleted, and the safe name beside
// them still works.
TEST_F(HostileInputTest, NamesLeavingSharedAreRefused) {
    const std::string abs_secret = outside_dir + "/secret";
    const std::string abs_progress = outside_dir + "/progress";
    struct NAME {
        const char* element;
        std::string name;
    };
    const std::vector<NAME> names = {
        {"trickle_trigger_file", "../../outside/secret"},
        {"trickle_trigger_file", abs_secret},
        {"trickle_trigger_file", "a/../../../outside/secret"},
        {"trickle_trigger_file", ""},
        {"intermediate_upload_file", "../../outside/progress"},
        {"intermediate_upload_file", abs_progress},
        {"intermediate_upload_file", "a/../../../outside/progress"},
        {"intermediate_upload_file", ""},
        {"copy_to_shared", "../outside/secret"},
        {"copy_to_shared", abs_secret},
        {"copy_to_shared", "a/../../outside/secret"},
        {"copy_to_shared", ""},
        {"fraction_done_filename", "../../outside/progress"},
        {"completion_trigger_file", "a/../../../outside/secret"},
        {"temporary_exit_trigger_file", abs_secret},
    };
    std::string body = "    <trickle_trigger_file>ok</trickle_trigger_file>\n";
    for (const NAME& n : names) {
        body += std::string("    <") + n.element + ">" + n.name + "</" + n.element + ">\n";
    }
    write_job(job_xml(body), "at 2 write ok fine\n");
    set_scenario("at 25 quit\n");
    E2E_SESSION s = run_job({}, {}, RELAY_SPEED);
    expect_defined_ending(s);
    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].temporary_exit_text, "86400\n") << tessaron_log();

    for (const NAME& n : names) {
        std::string line =
            "ERROR: Refusing unsafe file name '" + n.name + "' for " + n.element + ".";
        EXPECT_EQ(log_count(line), 1) << line << "\n" << tessaron_log();
    }
    ASSERT_EQ(s.trickles.size(), 1u) << s.json;
    EXPECT_EQ(s.trickles[0].text, "<variety>ok</variety>\nfine");
    EXPECT_TRUE(s.uploads.empty()) << s.json;
    EXPECT_NE(s.runs[0].fraction_done, 0.77);
    EXPECT_EQ(s.json.find("HOST-SECRET"), std::string::npos);
    EXPECT_FALSE(e2e_path_exists(slot_dir + "/shared/secret"));
    expect_nothing_outside_touched();
}

// Links to host files, planted in shared/ once the VM runs (as a guest with
// a way to make links could): the trickle link is dropped (the link, not its
// target), the upload and fraction links are passed over, and the
// completion link is refused as no trigger; the regular file the guest then
// puts in its place ends the job.
TEST_F(HostileInputTest, LinksPlantedWhileTheVmRunsAreNotFollowed) {
    write_job(job_xml("    <trickle_trigger_file>t_link</trickle_trigger_file>\n"
                      "    <trickle_trigger_file>t_ok</trickle_trigger_file>\n"
                      "    <intermediate_upload_file>u_link</intermediate_upload_file>\n"
                      "    <fraction_done_filename>f_link</fraction_done_filename>\n"
                      "    <completion_trigger_file>c_link</completion_trigger_file>\n"),
              "at 5 write t_ok fine\n");
    write_job_file("u_link", "<soft_link>shared/u_link</soft_link>\n");
    const std::string shared = slot_dir + "/shared/";
    const std::string secret = outside_dir + "/secret";
    RUN_WATCHER plant(slot_dir, "Reporting VM Process ID to VELTO.", [&](int) {
        symlink(secret.c_str(), (shared + "t_link").c_str());
        symlink(secret.c_str(), (shared + "u_link").c_str());
        symlink((outside_dir + "/progress").c_str(), (shared + "f_link").c_str());
    });
    // After the relay pass that handled the trickle links.
    RUN_WATCHER complete(slot_dir, "Reporting a trickle. (t_ok)",
                         [&](int) { symlink(secret.c_str(), (shared + "c_link").c_str()); });
    RUN_WATCHER replace(
        slot_dir, "ERROR: Refusing completion trigger file c_link: not a regular file.", [&](int) {
            unlink((shared + "c_link").c_str());
            FILE* f = fopen((shared + "c_link").c_str(), "w");
            if (f) fclose(f);
        });
    E2E_SESSION s = run_job({}, {}, RELAY_SPEED);
    plant.stop();
    complete.stop();
    replace.stop();
    expect_defined_ending(s);
    ASSERT_TRUE(plant.acted());
    ASSERT_TRUE(complete.acted()) << tessaron_log();
    ASSERT_TRUE(replace.acted()) << tessaron_log();
    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].finish_text, "0\n") << tessaron_log();
    EXPECT_TRUE(log_has("VM Completion File Detected."));
    EXPECT_EQ(log_count("VM Completion Message: HOST-SECRET."), 0);

    EXPECT_TRUE(log_has("ERROR: Refusing trickle trigger file t_link: not a regular file."));
    ASSERT_EQ(s.trickles.size(), 1u) << s.json;
    EXPECT_EQ(s.trickles[0].text, "<variety>t_ok</variety>\nfine");
    EXPECT_FALSE(e2e_path_exists(shared + "t_link"));
    EXPECT_TRUE(s.uploads.empty()) << s.json;
    EXPECT_EQ(log_count("Reporting an intermediate file. (u_link)"), 0);
    EXPECT_NE(s.runs[0].fraction_done, 0.77);
    EXPECT_EQ(s.json.find("HOST-SECRET"), std::string::npos);
    // The guest's links stay; only the refused trickle's entry went.
    EXPECT_TRUE(e2e_path_exists(shared + "u_link"));
    expect_nothing_outside_touched();
}

// The fraction file's last bytes are all that is read, so a 100 MB file costs
// the wrapper nothing it would notice. The figures go to the record.
TEST_F(HostileInputTest, HundredMegabyteFractionFileIsReadByItsTail) {
    write_job(job_xml("    <fraction_done_filename>progress</fraction_done_filename>\n"));
    set_scenario("at 20 quit\n");
    const std::string shared = slot_dir + "/shared/";
    long kb_before = -1;
    double write_seconds = 0;
    RUN_WATCHER watch(slot_dir, "Reporting VM Process ID to VELTO.", [&](int pid) {
        kb_before = vm_hwm_kb(pid);
        auto t0 = std::chrono::steady_clock::now();
        FILE* f = fopen((shared + ".progress.tmp").c_str(), "wb");
        if (!f) return;
        std::string line(1023, '9');  // a number too long to be one
        line += '\n';
        for (int i = 0; i < 100 * 1024; i++) fwrite(line.data(), 1, line.size(), f);
        fputs("0.42\n", f);
        fclose(f);
        rename((shared + ".progress.tmp").c_str(), (shared + "progress").c_str());
        write_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    });
    E2E_SESSION s = run_job();
    watch.stop();
    expect_defined_ending(s);
    ASSERT_TRUE(watch.acted());
    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].temporary_exit_text, "86400\n") << tessaron_log();
    EXPECT_DOUBLE_EQ(s.runs[0].fraction_done, 0.42);
    struct stat st;
    ASSERT_EQ(stat((shared + "progress").c_str(), &st), 0);
    EXPECT_GT(st.st_size, 100L * 1024 * 1024);
    long ticks = watch.last_ticks() - watch.ticks_at_action();
    printf(
        "RECORD fraction-100MB: VmHWM before %ld kB, peak %ld kB; tessaron CPU after the "
        "file appeared %ld ticks (%ld/s); file written in %.2f s\n",
        kb_before, watch.peak_kb(), ticks, sysconf(_SC_CLK_TCK), write_seconds);
    expect_nothing_outside_touched();
}

// A 3 GiB sparse trickle and then a 3 GiB sparse completion file, which cost
// the guest no disk: neither is read. The trickle is refused once and kept
// aside, the completion file ends the job (as an unreadable one does, with
// code 0 and no message) and stays; the VM is not left running. Run under an
// address-space limit, as a 32-bit build or a small host would be.
TEST_F(HostileInputTest, SparseGigabyteTrickleAndCompletionFilesAreRefusedUnread) {
    if (E2E_ADDRESS_SANITIZER)
        GTEST_SKIP() << "an address-space limit stops AddressSanitizer itself";
    write_job(
        job_xml("    <trickle_trigger_file>t</trickle_trigger_file>\n"
                "    <completion_trigger_file>done</completion_trigger_file>\n"));
    set_scenario("at 120 quit\n");
    write_file("launch.sh", "#!/bin/sh\nulimit -v 1048576\nexec " TESSARON_BIN " \"$@\"\n");
    ASSERT_EQ(chmod(path("launch.sh").c_str(), 0700), 0);
    const std::string shared = slot_dir + "/shared/";
    const off_t huge = 3LL * 1024 * 1024 * 1024;
    auto make_sparse = [&](const std::string& name) {
        FILE* f = fopen((shared + ".tmp").c_str(), "wb");
        if (!f) return;
        if (ftruncate(fileno(f), huge) != 0) perror("ftruncate");
        fclose(f);
        rename((shared + ".tmp").c_str(), (shared + name).c_str());
    };
    RUN_WATCHER trickle(slot_dir, "Reporting VM Process ID to VELTO.",
                        [&](int) { make_sparse("t"); });
    // Two relay passes after the refusal: a trickle passed over is not
    // reported again.
    RUN_WATCHER complete(slot_dir, "Trickle trigger file t kept as t.refused.", [&](int) {
        sleep(25 / RELAY_SPEED);
        make_sparse("done");
    });
    E2E_SESSION s = run_job({"--program", path("launch.sh")}, {}, RELAY_SPEED);
    trickle.stop();
    complete.stop();
    expect_defined_ending(s);
    ASSERT_TRUE(trickle.acted());
    ASSERT_TRUE(complete.acted()) << tessaron_log();
    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].finish_text, "0\n") << tessaron_log();
    EXPECT_TRUE(log_has("VM Completion File Detected."));
    EXPECT_EQ(log_count("Reporting a trickle. (t)"), 1) << tessaron_log();
    EXPECT_EQ(log_count("ERROR: Refusing trickle trigger file t: 3221225472 bytes, more than "
                        "1048576."),
              1);
    EXPECT_EQ(log_count("ERROR: Refusing completion trigger file done: 3221225472 bytes, more "
                        "than 65536."),
              1)
        << tessaron_log();
    EXPECT_TRUE(s.trickles.empty()) << s.json;
    struct stat st;
    ASSERT_EQ(stat((shared + "t.refused").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, huge);
    ASSERT_EQ(stat((shared + "done").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, huge);
    EXPECT_EQ(vm_processes_alive(), 0);
    EXPECT_TRUE(registered_vms().empty());
    record_bounded_peak("sparse-3GiB trickle and completion", trickle.peak_kb());
    // The check below reads every file of the case whole.
    unlink((shared + "t.refused").c_str());
    unlink((shared + "done").c_str());
    expect_nothing_outside_touched();
}

// A trickle the client would get cut at a NUL is refused and kept aside; the
// trickle after it goes out.
TEST_F(HostileInputTest, TrickleHoldingANulIsKeptAsideUnsent) {
    write_job(job_xml("    <trickle_trigger_file>t_nul</trickle_trigger_file>\n"
                      "    <trickle_trigger_file>t_ok</trickle_trigger_file>\n"),
              "at 3 write t_ok fine\n");
    set_scenario("at 25 quit\n");
    const std::string with_nul("<result>1</result>\0<forged/>", 28);
    const std::string shared = slot_dir + "/shared/";
    RUN_WATCHER plant(slot_dir, "Reporting VM Process ID to VELTO.", [&](int) {
        FILE* f = fopen((shared + ".tmp").c_str(), "wb");
        if (!f) return;
        fwrite(with_nul.data(), 1, with_nul.size(), f);
        fclose(f);
        rename((shared + ".tmp").c_str(), (shared + "t_nul").c_str());
    });
    E2E_SESSION s = run_job({}, {}, RELAY_SPEED);
    plant.stop();
    ASSERT_TRUE(plant.acted());
    record_bounded_peak("trickle-with-NUL", plant.peak_kb());
    expect_defined_ending(s);
    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].temporary_exit_text, "86400\n") << tessaron_log();
    EXPECT_EQ(log_count("ERROR: Refusing trickle trigger file t_nul: it holds a NUL byte."), 1)
        << tessaron_log();
    ASSERT_EQ(s.trickles.size(), 1u) << s.json;
    EXPECT_EQ(s.trickles[0].text, "<variety>t_ok</variety>\nfine");
    EXPECT_EQ(e2e_file_text(slot_dir + "/shared/t_nul.refused"), with_nul);
    EXPECT_FALSE(e2e_path_exists(slot_dir + "/shared/t_nul"));
}

// The client's own init_data.xml grown to 50 MB by one element, added between
// the client's writing and the wrapper's start by a launcher script: the
// project's project_preferences (which the client passes on as it is, and
// the runtime keeps), or an element the runtime does not know (skipped).
// The job starts, hands the guest what fits on the floppy, and ends on the
// quit.
class HostileInitDataTest : public HostileInputTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(HostileInitDataTest, FiftyMegabyteInitDataStartsTheJob) {
    const std::string element = GetParam();
    {
        FILE* f = fopen(path("padding.xml").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fprintf(f, "<%s>\n", element.c_str());
        std::string line(99, 'p');
        line += '\n';
        for (int i = 0; i < 50 * 1024 * 1024 / 100; i++) fwrite(line.data(), 1, line.size(), f);
        fprintf(f, "</%s>\n", element.c_str());
        fclose(f);
    }
    write_file("launch.sh",
               "#!/bin/sh\n"
               "{ head -n 1 init_data.xml; cat ../padding.xml; tail -n +2 init_data.xml; }"
               " > init_data.new && mv init_data.new init_data.xml\n"
               "exec " TESSARON_BIN " \"$@\"\n");
    ASSERT_EQ(chmod(path("launch.sh").c_str(), 0700), 0);
    write_job(job_xml("    <enable_floppyio/>\n"), "at 5 floppy-to got_init\n");
    set_scenario("at 20 quit\n");
    RUN_WATCHER watch(slot_dir, "", nullptr);
    E2E_SESSION s = run_job({"--program", path("launch.sh")});
    watch.stop();
    expect_defined_ending(s);
    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].temporary_exit_text, "86400\n") << tessaron_log();
    EXPECT_TRUE(log_has("Reporting VM Process ID to VELTO."));
    std::string init_data = e2e_file_text(slot_dir + "/init_data.xml");
    EXPECT_GT(init_data.size(), 50u * 1024 * 1024);
    // The project's preferences are not held all run long at that size.
    EXPECT_EQ(log_has("project_preferences of 52428846 bytes, more than 1048576; left out."),
              element == "project_preferences")
        << tessaron_log();
    // The floppy carries the file's first 14334 bytes.
    EXPECT_EQ(e2e_file_text(slot_dir + "/shared/got_init"), init_data.substr(0, 14334));
    record_bounded_peak("init-data-50MB " + element, watch.peak_kb(),
                        "; init_data.xml " + std::to_string(init_data.size()) + " bytes");
    expect_nothing_outside_touched();
}

INSTANTIATE_TEST_SUITE_P(HostileInputTest, HostileInitDataTest,
                         ::testing::Values("project_preferences", "padding"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return info.param == std::string("padding")
                                        ? std::string("UnknownElement")
                                        : std::string("ProjectPreferences");
                         });

// Every number the client writes with %f (the init data's own, its host
// record's and its preferences') replaced by a value no setting can take.
// The job runs on the defaults: one processor, checkpoints every 300 s, no
// CPU cap, and ends on the quit.
class HostileInitDataNumberTest : public HostileInputTest,
                                  public ::testing::WithParamInterface<const char*> {};

TEST_P(HostileInitDataNumberTest, EveryNumberRefusedRunsOnDefaults) {
    const std::string value = GetParam();
    write_file("launch.sh",
               "#!/bin/sh\n"
               "sed -E 's#>-?[0-9]+\\.[0-9]{6}<#>" +
                   value +
                   "<#' init_data.xml > init_data.new"
                   " && mv init_data.new init_data.xml\n"
                   "exec " TESSARON_BIN " \"$@\"\n");
    ASSERT_EQ(chmod(path("launch.sh").c_str(), 0700), 0);
    write_job(job_xml(""));
    set_scenario("at 20 quit\n");
    RUN_WATCHER watch(slot_dir, "", nullptr);
    E2E_SESSION s = run_job({"--program", path("launch.sh")});
    watch.stop();
    expect_defined_ending(s);
    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].temporary_exit_text, "86400\n") << tessaron_log();
    record_bounded_peak("init-data-numbers " + value, watch.peak_kb());
    std::string init_data = e2e_file_text(slot_dir + "/init_data.xml");
    EXPECT_NE(init_data.find("<ncpus>" + value + "</ncpus>"), std::string::npos) << init_data;

    auto calls = sim_calls();
    EXPECT_EQ(values_of(calls, "--cpus"), std::vector<std::string>{"1"}) << tessaron_log();
    EXPECT_EQ(values_of(calls, "--memory"), std::vector<std::string>{"512"});
    for (const std::string& cap : values_of(calls, "--cpuexecutioncap")) EXPECT_EQ(cap, "100");
    EXPECT_TRUE(log_has("Checkpoint Interval is now 300 seconds.")) << tessaron_log();
    const std::string shown = value == "nan" ? "nan" : "1e+308";
    std::vector<std::string> refused = {"ncpus", "checkpoint_period", "wu_cpu_time",
                                        "starting_elapsed_time", "fraction_done_end"};
    // The preference reader holds a huge CPU limit at 100 itself.
    if (value == "nan") refused.push_back("cpu_usage_limit");
    for (const std::string& setting : refused) {
        EXPECT_NE(tessaron_log().find(setting + " " + shown + " is out of range"),
                  std::string::npos)
            << setting << "\n"
            << tessaron_log();
    }
    expect_nothing_outside_touched();
}

INSTANTIATE_TEST_SUITE_P(HostileInputTest, HostileInitDataNumberTest,
                         ::testing::Values("nan", "1e308"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return info.param == std::string("nan") ? std::string("NotANumber")
                                                                     : std::string("Huge");
                         });

struct CheckpointCase {
    const char* name;
    std::string text;     // vbox_checkpoint.xml before the start
    double job_duration;  // 0: none
    double carried;       // the elapsed time the rewritten file starts from at least
};

std::ostream& operator<<(std::ostream& os, const CheckpointCase& c) {
    return os << c.name;
}

std::string checkpoint_xml(const char* elapsed, const char* cpu) {
    return std::string("<vbox_checkpoint>\n    <elapsed_time>") + elapsed +
           "</elapsed_time>\n    <cpu_time>" + cpu +
           "</cpu_time>\n    <webapi_port>0</webapi_port>\n"
           "    <remote_desktop_port>0</remote_desktop_port>\n</vbox_checkpoint>\n";
}

std::string random_bytes(size_t n) {
    std::string s(n, '\0');
    unsigned x = 12345;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

class HostileCheckpointTest : public HostileInputTest,
                              public ::testing::WithParamInterface<CheckpointCase> {};

// A checkpoint without CPU time to resume is a fresh start: a new VM, no
// snapshot restored, and a sound checkpoint written once the VM is online.
TEST_P(HostileCheckpointTest, DamagedCheckpointStartsAfresh) {
    const CheckpointCase& c = GetParam();
    write_job(job_xml(""));
    write_job_file("vbox_checkpoint.xml", c.text);
    set_scenario("at 6 quit\n");
    E2E_SESSION s = run_job();
    expect_defined_ending(s);
    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].temporary_exit_text, "86400\n") << tessaron_log();
    EXPECT_TRUE(log_has("Reporting VM Process ID to VELTO."));
    for (const auto& call : sim_calls()) {
        EXPECT_NE(call.size() > 2 ? call[2] : "", "restorecurrent") << tessaron_log();
    }
    std::string written = e2e_file_text(slot_dir + "/vbox_checkpoint.xml");
    EXPECT_EQ(written.compare(0, 18, "<vbox_checkpoint>\n"), 0) << written;
    EXPECT_NE(written.find("</vbox_checkpoint>\n"), std::string::npos) << written;
    double elapsed = e2e_element_value(written, "elapsed_time");
    EXPECT_GE(elapsed, c.carried) << written;
    EXPECT_LT(elapsed, c.carried + 60) << written;
    expect_nothing_outside_touched();
}

INSTANTIATE_TEST_SUITE_P(
    HostileInputTest, HostileCheckpointTest,
    ::testing::Values(CheckpointCase{"RandomBytes", random_bytes(4096), 0, 0},
                      CheckpointCase{
                          "TruncatedXml",
                          "<vbox_checkpoint>\n    <elapsed_time>10.000000</elapsed_time>\n"
                          "    <cpu_ti",
                          0, 10},
                      CheckpointCase{"NegativeTimes", checkpoint_xml("-5", "-1"), 0, 0},
                      CheckpointCase{"TimesBeyondAnInt", checkpoint_xml("1e308", "1e308"), 0, 0},
                      CheckpointCase{"CpuTimeNotANumber", checkpoint_xml("20", "nan"), 0, 20}),
    [](const ::testing::TestParamInfo<CheckpointCase>& info) {
        return std::string(info.param.name);
    });

// An elapsed time beyond the job's duration ends the job before any VM is
// touched (status 197, no finish file). A time beyond what an int of
// seconds holds is refused instead, as a damaged checkpoint.
TEST_F(HostileInputTest, CheckpointBeyondTheDurationEndsAtOnce) {
    write_job(job_xml("    <job_duration>3600</job_duration>\n"));
    write_job_file("vbox_checkpoint.xml", checkpoint_xml("2000000000", "5"));
    E2E_SESSION s = run_job();
    expect_defined_ending(s);
    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].exit_status, 197) << tessaron_log();
    EXPECT_FALSE(s.runs[0].finish_called);
    EXPECT_FALSE(log_has("Create VM. (" + e2e_vm_name("") + ", slot#0)"));
    for (const auto& call : sim_calls()) {
        EXPECT_NE(call.size() > 2 ? call[2] : "", "createvm");
    }
    expect_nothing_outside_touched();
}
