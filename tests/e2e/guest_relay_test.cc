// What the guest leaves in shared/ reaching the client, end to end: trickles,
// intermediate uploads and the fraction done, and the names and links that
// must not make the wrapper read or touch anything outside shared/.
//
// The relay looks at shared/ every 10th second: those runs are accelerated.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/e2e_harness.h"

namespace {

constexpr double RELAY_SPEED = 4;

std::string job_xml(const std::string& body) {
    return "<vbox_job>\n"
           "    <os_name>Linux26_64</os_name>\n"
           "    <memory_size_mb>512</memory_size_mb>\n"
           "    <enable_shared_directory/>\n"
           "    <completion_trigger_file>done</completion_trigger_file>\n" +
           body + "</vbox_job>\n";
}

// The link file a project ships for a logical name the client resolves,
// naming the file relative to the slot.
std::string soft_link(const std::string& target) {
    return "<soft_link>" + target + "</soft_link>\n";
}

}  // namespace

class E2eGuestRelayTest : public E2eTest {
  protected:
    void expect_completed(const E2E_SESSION& s) {
        ASSERT_EQ(s.runs.size(), 1u) << s.json;
        EXPECT_EQ(s.runs[0].exit_status, 0) << tessaron_log();
        EXPECT_EQ(s.runs[0].finish_text, "0\n") << tessaron_log();
        EXPECT_TRUE(log_has("VM Completion File Detected."));
    }

    std::vector<std::string> trickle_texts(const E2E_SESSION& s) const {
        std::vector<std::string> texts;
        for (const E2E_TRICKLE& t : s.trickles) texts.push_back(t.text);
        return texts;
    }
};

// The runtime keeps one trickle at a time: the three go out one per pass, each
// once the client has taken the one before.
TEST_F(E2eGuestRelayTest, TrickleFilesWrittenAtOnceAllArriveInOrder) {
    write_job(job_xml("    <trickle_trigger_file>t1</trickle_trigger_file>\n"
                      "    <trickle_trigger_file>t2</trickle_trigger_file>\n"
                      "    <trickle_trigger_file>t3</trickle_trigger_file>\n"),
              "at 2 write t3 third\nat 2 write t1 first\nat 2 write t2 second\n"
              "at 45 write done 0\n");
    E2E_SESSION s = run_job({}, {}, RELAY_SPEED);
    expect_completed(s);

    EXPECT_EQ(trickle_texts(s), (std::vector<std::string>{"<variety>t1</variety>\nfirst",
                                                          "<variety>t2</variety>\nsecond",
                                                          "<variety>t3</variety>\nthird"}));
    for (const char* name : {"t1", "t2", "t3"}) {
        EXPECT_EQ(log_count(std::string("Reporting a trickle. (") + name + ")"), 1) << name;
        EXPECT_FALSE(e2e_path_exists(slot_dir + "/shared/" + name)) << name;
    }
}

TEST_F(E2eGuestRelayTest, IntermediateUploadRequestedOnceAndReportedUploaded) {
    write_job(job_xml("    <intermediate_upload_file>result.dat</intermediate_upload_file>\n"),
              "at 2 write result.dat payload-42\nat 35 write done 0\n");
    write_job_file("result.dat", soft_link("shared/result.dat"));
    E2E_SESSION s = run_job({}, {}, RELAY_SPEED);
    expect_completed(s);

    ASSERT_EQ(s.uploads.size(), 1u) << s.json;
    EXPECT_EQ(s.uploads[0].name, "result.dat");
    EXPECT_EQ(s.uploads[0].status, 0);
    EXPECT_EQ(s.uploads[0].collected_text, "payload-42");
    EXPECT_EQ(log_count("Reporting an intermediate file. (result.dat)"), 1) << tessaron_log();
    EXPECT_EQ(log_count("Intermediate file uploaded. (result.dat)"), 1);
    // The guest's file is the guest's: left as it was.
    EXPECT_EQ(e2e_file_text(slot_dir + "/shared/result.dat"), "payload-42");
}

// A failure the client reports is asked about again, never requested anew.
TEST_F(E2eGuestRelayTest, FailedUploadIsNotRequestedAgain) {
    write_job(job_xml("    <intermediate_upload_file>result.dat</intermediate_upload_file>\n"),
              "at 2 write result.dat payload-42\nat 35 write done 0\n");
    write_job_file("result.dat", soft_link("shared/result.dat"));
    set_scenario("upload_status -161\n");
    E2E_SESSION s = run_job({}, {}, RELAY_SPEED);
    expect_completed(s);

    ASSERT_EQ(s.uploads.size(), 1u) << s.json;
    EXPECT_EQ(s.uploads[0].status, -161);
    EXPECT_EQ(log_count("Reporting an intermediate file. (result.dat)"), 1) << tessaron_log();
    EXPECT_EQ(log_count("Intermediate file uploaded. (result.dat)"), 0);
}

struct FractionCase {
    const char* name;
    const char* file_text;  // as the guest script writes it
    double fraction;
};

std::ostream& operator<<(std::ostream& os, const FractionCase& c) {
    return os << c.name;
}

class E2eGuestRelayFractionTest : public E2eGuestRelayTest,
                                  public ::testing::WithParamInterface<FractionCase> {};

// A quit ends the run without the finish's fraction of 1, so the last report
// is the loop's.
TEST_P(E2eGuestRelayFractionTest, LastStatusReportCarriesTheFile) {
    write_job(job_xml("    <fraction_done_filename>progress</fraction_done_filename>\n"),
              std::string("at 1 write progress ") + GetParam().file_text + "\n");
    set_scenario("at 5 quit\n");
    E2E_SESSION s = run_job();
    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].temporary_exit_text, "86400\n") << tessaron_log();
    EXPECT_DOUBLE_EQ(s.runs[0].fraction_done, GetParam().fraction);
}

INSTANTIATE_TEST_SUITE_P(E2eGuestRelayTest, E2eGuestRelayFractionTest,
                         ::testing::Values(FractionCase{"LastNumberWins", "0.25\\n0.75", 0.75},
                                           FractionCase{"CappedAtOne", "0.5\\n1.7\\n", 1}),
                         [](const ::testing::TestParamInfo<FractionCase>& info) {
                             return std::string(info.param.name);
                         });

// Names from the job file that leave their folder are refused; the files they
// name outside the slot are neither sent, uploaded, copied nor deleted.
TEST_F(E2eGuestRelayTest, NamesLeavingSharedAreRefused) {
    write_file("x", "X-HOST-FILE");
    write_file("y", "Y-HOST-FILE");
    write_file("z", "Z-HOST-FILE");
    write_job(job_xml("    <trickle_trigger_file>../../x</trickle_trigger_file>\n"
                      "    <trickle_trigger_file>ok</trickle_trigger_file>\n"
                      "    <intermediate_upload_file>../../y</intermediate_upload_file>\n"
                      "    <copy_to_shared>../z</copy_to_shared>\n"),
              "at 2 write ok fine\nat 25 write done 0\n");
    E2E_SESSION s = run_job({}, {}, RELAY_SPEED);
    expect_completed(s);

    EXPECT_EQ(log_count("ERROR: Refusing unsafe file name '../../x' for trickle_trigger_file."), 1)
        << tessaron_log();
    EXPECT_EQ(log_count("ERROR: Refusing unsafe file name '../../y' for intermediate_upload_file."),
              1);
    EXPECT_EQ(log_count("ERROR: Refusing unsafe file name '../z' for copy_to_shared."), 1);
    // The safe name beside them still works.
    EXPECT_EQ(trickle_texts(s), std::vector<std::string>{"<variety>ok</variety>\nfine"});
    EXPECT_TRUE(s.uploads.empty()) << s.json;
    EXPECT_EQ(read_file("x"), "X-HOST-FILE");
    EXPECT_EQ(read_file("y"), "Y-HOST-FILE");
    EXPECT_EQ(read_file("z"), "Z-HOST-FILE");
    EXPECT_FALSE(e2e_path_exists(slot_dir + "/z"));
}

// Links planted in shared/ (made here before the run, as a guest could) under
// a trickle's and an upload's name point at a host file outside the slot.
TEST_F(E2eGuestRelayTest, LinksPlantedInSharedAreNotFollowed) {
    write_file("secret", "HOST-SECRET");
    ASSERT_EQ(mkdir(slot_dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((slot_dir + "/shared").c_str(), 0700), 0);
    ASSERT_EQ(symlink(path("secret").c_str(), (slot_dir + "/shared/t1").c_str()), 0);
    ASSERT_EQ(symlink(path("secret").c_str(), (slot_dir + "/shared/result.dat").c_str()), 0);
    write_job(job_xml("    <trickle_trigger_file>t1</trickle_trigger_file>\n"
                      "    <trickle_trigger_file>t2</trickle_trigger_file>\n"
                      "    <intermediate_upload_file>result.dat</intermediate_upload_file>\n"),
              "at 2 write t2 fine\nat 25 write done 0\n");
    write_job_file("result.dat", soft_link("shared/result.dat"));
    E2E_SESSION s = run_job({}, {}, RELAY_SPEED);
    expect_completed(s);

    EXPECT_EQ(trickle_texts(s), std::vector<std::string>{"<variety>t2</variety>\nfine"});
    EXPECT_TRUE(s.uploads.empty()) << s.json;
    EXPECT_EQ(log_count("Reporting an intermediate file. (result.dat)"), 0) << tessaron_log();
    EXPECT_TRUE(log_has("ERROR: Refusing trickle trigger file t1: not a regular file."));
    EXPECT_EQ(read_file("secret"), "HOST-SECRET");
    EXPECT_EQ(s.json.find("HOST-SECRET"), std::string::npos);
}

// Directories at the temporary-exit trigger's and a trickle's names (made
// before the run, as a guest could): neither can be read or removed, and
// taken for the trigger the first would end every start at once, with a
// delay of 0. They are refused, once each, and the job runs to its end.
TEST_F(E2eGuestRelayTest, DirectoriesAtTriggerNamesAreRefusedOnce) {
    ASSERT_EQ(mkdir(slot_dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((slot_dir + "/shared").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((slot_dir + "/shared/come_back").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((slot_dir + "/shared/t1").c_str(), 0700), 0);
    write_job(job_xml("    <temporary_exit_trigger_file>come_back</temporary_exit_trigger_file>\n"
                      "    <trickle_trigger_file>t1</trickle_trigger_file>\n"),
              "at 25 write done 0\n");
    E2E_SESSION s = run_job({}, {}, RELAY_SPEED);
    expect_completed(s);

    EXPECT_FALSE(s.runs[0].temporary_exit) << s.json;
    EXPECT_EQ(log_count("VM Temporary Exit File Detected."), 0) << tessaron_log();
    EXPECT_EQ(
        log_count("ERROR: Refusing temporary exit trigger file come_back: not a regular file."), 1);
    EXPECT_EQ(log_count("ERROR: Refusing trickle trigger file t1: not a regular file."), 1);
    EXPECT_TRUE(trickle_texts(s).empty()) << s.json;
}

// The CPU-time trickle waits its turn too. With a period of 9 s it falls due
// at elapsed 9, in the 10th iteration, the one whose relay pass hands over the
// guest's trickle: it follows once the client has taken that one.
TEST_F(E2eGuestRelayTest, CpuTimeTrickleDoesNotReplaceTheGuestsTrickle) {
    write_job(job_xml("    <trickle_trigger_file>t1</trickle_trigger_file>\n"),
              "at 2 write t1 from-guest\n");
    set_scenario("at 24 quit\n");
    E2E_SESSION s = run_job({}, {"--trickle", "9"});
    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].temporary_exit_text, "86400\n") << tessaron_log();
    EXPECT_TRUE(log_has("Feature: Enabling trickle-ups (Interval: 9.000000)"));

    // The next CPU-time trickles may follow, every 9 s.
    std::vector<std::string> texts = trickle_texts(s);
    ASSERT_GE(texts.size(), 2u) << s.json;
    EXPECT_EQ(texts[0], "<variety>t1</variety>\nfrom-guest");
    const std::string head = "<variety>cpu_time</variety>\n<cpu_time>";
    for (size_t i = 1; i < texts.size(); i++) {
        ASSERT_EQ(texts[i].compare(0, head.size(), head), 0) << texts[i];
        // It carries the elapsed time.
        EXPECT_GE(atof(texts[i].c_str() + head.size()), 9.0 * i);
    }
    EXPECT_EQ(log_count("Status Report: Trickle-Up Event."), (int)texts.size() - 1);
}
