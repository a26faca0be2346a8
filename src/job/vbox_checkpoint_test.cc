#include "job/vbox_checkpoint.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

#include "job/atomic_file.h"
#include "lib/text/error_codes.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/temp_dir_test.h"

namespace {

using Texts = std::vector<std::string>;

// The text for 123.5, 100, 8080 and 0; %f pads 100 to 100.000000. The failure tests also use it as
// the good file that must survive.
const char CHECKPOINT_123_5[] =
    "<vbox_checkpoint>\n"
    "    <elapsed_time>123.500000</elapsed_time>\n"
    "    <cpu_time>100.000000</cpu_time>\n"
    "    <webapi_port>8080</webapi_port>\n"
    "    <remote_desktop_port>0</remote_desktop_port>\n"
    "</vbox_checkpoint>\n";

const char WEBAPI_8080[] =
    "<webapi>\n"
    "  <host_port>8080</host_port>\n"
    "</webapi>\n";

// Port 0 means no remote desktop, yet the file is still written and says 0.
const char REMOTE_DESKTOP_0[] =
    "<remote_desktop>\n"
    "  <host_port>0</host_port>\n"
    "</remote_desktop>\n";

// Anything at the name, a dangling link or a directory included.
bool path_exists(const std::string& name) {
    struct stat st;
    return lstat(name.c_str(), &st) == 0;
}

class VboxCheckpoint : public SlotDirTest {
  protected:
    // The values are negative and all different, so a field reset to 0 or filled from the wrong
    // element cannot pass for an untouched one.
    VBOX_CHECKPOINT sentinel() const {
        VBOX_CHECKPOINT cp;
        cp.elapsed_time = -1;
        cp.cpu_time = -2;
        cp.webapi_port = -3;
        cp.remote_desktop_port = -4;
        return cp;
    }
};

TEST_F(VboxCheckpoint, UpdateWritesTheCheckpointAndBothPortFiles) {
    VBOX_CHECKPOINT cp;
    cp.webapi_port = 8080;
    cp.remote_desktop_port = 0;
    // update() returns 0 even when a file could not be written, so the empty log is needed to show
    // that all went well.
    Texts log = log_texts([&] { EXPECT_EQ(cp.update(123.5, 100), 0); });
    EXPECT_EQ(log, Texts{});
    EXPECT_EQ(cp.elapsed_time, 123.5);
    EXPECT_EQ(cp.cpu_time, 100);
    EXPECT_EQ(read_file("vbox_checkpoint.xml"), CHECKPOINT_123_5);
    EXPECT_EQ(read_file("vbox_webapi.xml"), WEBAPI_8080);
    EXPECT_EQ(read_file("vbox_remote_desktop.xml"), REMOTE_DESKTOP_0);
    EXPECT_FALSE(path_exists(atomic_temp_name("vbox_checkpoint.xml")));
}

TEST_F(VboxCheckpoint, LaterUpdatesRewriteOnlyTheCheckpoint) {
    VBOX_CHECKPOINT cp;
    cp.webapi_port = 8080;
    ASSERT_EQ(cp.update(123.5, 100), 0);
    // Both port files exist by now, so the new ports must show up in the checkpoint alone, while
    // the port files keep 8080 and 0.
    cp.webapi_port = 9090;
    cp.remote_desktop_port = 3389;
    ASSERT_EQ(cp.update(200, 150.25), 0);
    EXPECT_EQ(read_file("vbox_checkpoint.xml"),
              "<vbox_checkpoint>\n"
              "    <elapsed_time>200.000000</elapsed_time>\n"
              "    <cpu_time>150.250000</cpu_time>\n"
              "    <webapi_port>9090</webapi_port>\n"
              "    <remote_desktop_port>3389</remote_desktop_port>\n"
              "</vbox_checkpoint>\n");
    EXPECT_EQ(read_file("vbox_webapi.xml"), WEBAPI_8080);
    EXPECT_EQ(read_file("vbox_remote_desktop.xml"), REMOTE_DESKTOP_0);
}

TEST_F(VboxCheckpoint, ExistingPortFilesAreNeverRewritten) {
    // Only the existence of the name counts: this content is not even XML and still stays.
    write_file("vbox_webapi.xml", "left by an earlier run");
    VBOX_CHECKPOINT cp;
    cp.webapi_port = 8080;
    ASSERT_EQ(cp.write(), 0);
    EXPECT_EQ(read_file("vbox_webapi.xml"), "left by an earlier run");
    EXPECT_EQ(read_file("vbox_remote_desktop.xml"), REMOTE_DESKTOP_0);
}

TEST_F(VboxCheckpoint, ParseGivesTheWrittenValuesBack) {
    VBOX_CHECKPOINT cp;
    cp.webapi_port = 41234;
    cp.remote_desktop_port = 5901;
    // 1234.000001 uses the last of the six decimals that are stored; a value with a seventh would
    // not come back exactly.
    ASSERT_EQ(cp.update(98765.4321, 1234.000001), 0);
    VBOX_CHECKPOINT back;
    Texts log = log_texts([&] { EXPECT_EQ(back.parse(), 0); });
    EXPECT_EQ(log, Texts{});
    EXPECT_DOUBLE_EQ(back.elapsed_time, 98765.4321);
    EXPECT_DOUBLE_EQ(back.cpu_time, 1234.000001);
    EXPECT_EQ(back.webapi_port, 41234);
    EXPECT_EQ(back.remote_desktop_port, 5901);
}

TEST_F(VboxCheckpoint, MissingFileLeavesTheRecordAlone) {
    // The open fails before a reader is built, so all four fields must keep their values, and a
    // fresh slot must not produce a message.
    VBOX_CHECKPOINT cp = sentinel();
    Texts log = log_texts([&] { EXPECT_EQ(cp.parse(), ERR_FOPEN); });
    EXPECT_EQ(log, Texts{});
    EXPECT_EQ(cp.elapsed_time, -1);
    EXPECT_EQ(cp.cpu_time, -2);
    EXPECT_EQ(cp.webapi_port, -3);
    EXPECT_EQ(cp.remote_desktop_port, -4);
}

TEST_F(VboxCheckpoint, DamagedFilesFailAndKeepWhatWasRead) {
    // The first text lacks only its end tag, so the parse fails but the 10 already read is kept.
    // The second has the wrong root and the third is empty, so neither gets as far as a value. The
    // last is cut inside the number: 12.0000 without its closing tag is not accepted, and
    // elapsed_time stays -1.
    struct CASE {
        const char* text;
        double elapsed;
    } cases[] = {
        {"<vbox_checkpoint>\n<elapsed_time>10</elapsed_time>\n", 10},
        {"<checkpoint><elapsed_time>10</elapsed_time></checkpoint>\n", -1},
        {"", -1},
        {"<vbox_checkpoint>\n    <elapsed_time>12.0000", -1},
    };
    for (const CASE& c : cases) {
        write_file("vbox_checkpoint.xml", c.text);
        VBOX_CHECKPOINT cp = sentinel();
        EXPECT_EQ(cp.parse(), ERR_XML_PARSE) << c.text;
        EXPECT_EQ(cp.elapsed_time, c.elapsed) << c.text;
        EXPECT_EQ(cp.cpu_time, -2) << c.text;
    }
}

// A damaged or hostile file must not turn into wild times or ports: each
// refused value is 0, with a line naming it.
TEST_F(VboxCheckpoint, NumbersOutOfRangeBecomeZero) {
    struct CASE {
        const char* tag;
        const char* value;
        const char* log;
    } cases[] = {
        {"elapsed_time", "nan", "elapsed_time nan is out of range (0 to 2.14748e+09); using 0"},
        {"elapsed_time", "1e308",
         "elapsed_time 1e+308 is out of range (0 to 2.14748e+09); using 0"},
        {"elapsed_time", "-1", "elapsed_time -1 is out of range (0 to 2.14748e+09); using 0"},
        {"cpu_time", "inf", "cpu_time inf is out of range (0 to 2.14748e+09); using 0"},
        {"cpu_time", "1e10", "cpu_time 1e+10 is out of range (0 to 2.14748e+09); using 0"},
        {"webapi_port", "-1", "webapi_port -1 is out of range (0 to 65535); using 0"},
        {"webapi_port", "65536", "webapi_port 65536 is out of range (0 to 65535); using 0"},
        {"remote_desktop_port", "2147483647",
         "remote_desktop_port 2147483647 is out of range (0 to 65535); using 0"},
    };
    for (const CASE& c : cases) {
        write_file("vbox_checkpoint.xml", std::string("<vbox_checkpoint>\n<") + c.tag + ">" +
                                              c.value + "</" + c.tag + ">\n</vbox_checkpoint>\n");
        VBOX_CHECKPOINT cp;
        cp.elapsed_time = 7;
        cp.cpu_time = 7;
        cp.webapi_port = 7;
        cp.remote_desktop_port = 7;
        Texts log = log_texts([&] { EXPECT_EQ(cp.parse(), 0) << c.tag << " " << c.value; });
        EXPECT_EQ(log, Texts{c.log});
        std::string tag = c.tag;
        EXPECT_EQ(cp.elapsed_time, tag == "elapsed_time" ? 0 : 7) << c.value;
        EXPECT_EQ(cp.cpu_time, tag == "cpu_time" ? 0 : 7) << c.value;
        EXPECT_EQ(cp.webapi_port, tag == "webapi_port" ? 0 : 7) << c.value;
        EXPECT_EQ(cp.remote_desktop_port, tag == "remote_desktop_port" ? 0 : 7) << c.value;
    }
}

TEST_F(VboxCheckpoint, UnknownItemsAreLoggedAndPassedOver) {
    write_file("vbox_checkpoint.xml",
               "<vbox_checkpoint>\n"
               "    <elapsed_time>10</elapsed_time>\n"
               "    <extra>1</extra>\n"
               "    <cpu_time>bad</cpu_time>\n"
               "    <webapi_port>80</webapi_port>\n"
               "</vbox_checkpoint>\n");
    VBOX_CHECKPOINT cp = sentinel();
    Texts log = log_texts([&] { EXPECT_EQ(cp.parse(), 0); });
    // The unknown element gives three messages: its tag, its text and its end tag. The unreadable
    // cpu_time gives two, because the failed read has already used up the text "bad" and only the
    // end tag is left over.
    EXPECT_EQ(log, (Texts{"VBOX_CHECKPOINT::parse(): unexpected text extra",
                          "VBOX_CHECKPOINT::parse(): unexpected text 1",
                          "VBOX_CHECKPOINT::parse(): unexpected text /extra",
                          "VBOX_CHECKPOINT::parse(): unexpected text cpu_time",
                          "VBOX_CHECKPOINT::parse(): unexpected text /cpu_time"}));
    EXPECT_EQ(cp.elapsed_time, 10);
    // Neither a value that cannot be read nor a missing element changes its field, and neither
    // makes the parse fail.
    EXPECT_EQ(cp.cpu_time, -2);
    EXPECT_EQ(cp.webapi_port, 80);
    EXPECT_EQ(cp.remote_desktop_port, -4);
}

TEST_F(VboxCheckpoint, ClearZeroesEveryField) {
    // The constructor already calls clear(), so a fresh record would prove nothing here.
    VBOX_CHECKPOINT cp = sentinel();
    cp.clear();
    EXPECT_EQ(cp.elapsed_time, 0);
    EXPECT_EQ(cp.cpu_time, 0);
    EXPECT_EQ(cp.webapi_port, 0);
    EXPECT_EQ(cp.remote_desktop_port, 0);
}

// A write that cannot even start leaves the previous checkpoint as it was,
// is logged, and the port files are still written.
TEST_F(VboxCheckpoint, BlockedTemporaryNameLeavesThePreviousFile) {
    write_file("vbox_checkpoint.xml", CHECKPOINT_123_5);
    // A directory under the temporary name cannot be unlinked. It blocks the checkpoint alone,
    // since each file has a temporary name of its own.
    ASSERT_EQ(mkdir(atomic_temp_name("vbox_checkpoint.xml").c_str(), 0755), 0);
    VBOX_CHECKPOINT cp;
    cp.webapi_port = 8080;
    Texts log = log_texts([&] { EXPECT_EQ(cp.update(999, 999), 0); });
    EXPECT_EQ(log,
              Texts{"VBOX_CHECKPOINT::write(): can't write vbox_checkpoint.xml: fopen() failed"});
    EXPECT_EQ(read_file("vbox_checkpoint.xml"), CHECKPOINT_123_5);
    EXPECT_EQ(read_file("vbox_webapi.xml"), WEBAPI_8080);
    EXPECT_EQ(read_file("vbox_remote_desktop.xml"), REMOTE_DESKTOP_0);
}

// A write that fails halfway (here a file-size limit, as a full disk would)
// leaves the previous checkpoint whole and no partial file of any kind.
TEST_F(VboxCheckpoint, FailedWriteLeavesThePreviousFile) {
    write_file("vbox_checkpoint.xml", CHECKPOINT_123_5);
    // The size limit and the ignored signal apply to a whole process, so a child takes them and
    // the test process stays unaffected.
    int status = run_in_child([] {
        // By default the signal sent on passing the limit ends the process; when it is ignored,
        // write() fails with an error instead.
        signal(SIGXFSZ, SIG_IGN);
        // All three texts are longer than 20 bytes. The first write() stores at most 20, the next
        // one fails, and the temporary file is removed.
        struct rlimit limit = {20, 20};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
        VBOX_CHECKPOINT cp;
        cp.webapi_port = 8080;
        // 10 tells of a limit that could not be set and 11 of a nonzero result; update() is
        // expected to return 0 although none of its files could be written.
        return cp.update(999, 999) == 0 ? 0 : 11;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file("vbox_checkpoint.xml"), CHECKPOINT_123_5);
    for (const char* name : {"vbox_webapi.xml", "vbox_remote_desktop.xml"}) {
        // These files did not exist before, so a failed write must leave their names free for a
        // later write() to create them.
        EXPECT_FALSE(path_exists(name)) << name;
        EXPECT_FALSE(path_exists(atomic_temp_name(name))) << name;
    }
    EXPECT_FALSE(path_exists(atomic_temp_name("vbox_checkpoint.xml")));
}

}  // namespace
