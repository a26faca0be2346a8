// showvminfo's layout: name= first, the 7.0 Encryption quirk only on 7.0
// hosts, the VMState line and its no-vmstate fault, snapshot keys, lookup by
// UUID, and the human-readable form.
#include <string>
#include <vector>

#include "sim_test_util.h"

namespace {

// Checks the text of showvminfo against one registered VM, each command running as a process of
// its own. SetUp registers the VM and keeps the UUID that createvm printed, which the lookup test
// feeds back. Host version and faults go into a file in the test's home before info() runs. info()
// itself expects exit 0 and no result code, so its callers look at the text alone.
class ShowvminfoTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        SIM_RESULT r = sim({"createvm", "--name", "velto_test", "--basefolder", slot, "--ostype",
                            "Ubuntu_64", "--register"});
        ASSERT_EQ(r.status, 0) << r.all;
        uuid = value_after(r.out, "UUID: ", '\n');
    }
    void faults(const std::string& text) { write_file("home/vbox-sim-faults.txt", text); }
    std::string info(const std::string& vm = "velto_test") {
        SIM_RESULT r = sim({"showvminfo", vm, "--machinereadable"});
        EXPECT_EQ(r.status, 0) << r.all;
        EXPECT_FALSE(contains(r.all, "(0x")) << r.all;
        return r.out;
    }
    std::string uuid;
};

TEST_F(ShowvminfoTest, SecondLineFollowsTheHostVersion) {
    struct CASE {
        const char* version;
        const char* second_line;
    };
    const CASE cases[] = {
        {"7.0.14r161095", "Encryption:     disabled\n"},
        {"7.0.0r155032", "Encryption:     disabled\n"},
        {"7.1.4r165100", "groups=\"/\"\n"},
        {"6.1.50r161033", "groups=\"/\"\n"},
        {"5.2.44r139111", "groups=\"/\"\n"},
    };
    for (const CASE& c : cases) {
        faults(std::string("version ") + c.version + "\n");
        std::string out = info();
        size_t nl = out.find('\n');
        ASSERT_NE(nl, std::string::npos) << c.version;
        EXPECT_EQ(out.substr(0, nl + 1), "name=\"velto_test\"\n") << c.version;
        // The count is measured from nl, so it takes in the closing newline. On 7.0.14 nl is 17
        // and the next newline is at 42: 25 characters from 18 on, the Encryption line with its
        // newline.
        EXPECT_EQ(out.substr(nl + 1, out.find('\n', nl + 1) - nl), c.second_line) << c.version;
        EXPECT_TRUE(contains(out, "\nVMState=\"poweroff\"\n")) << c.version;
    }
}

TEST_F(ShowvminfoTest, NoVmstateFaultLeavesOutOnlyTheStateLine) {
    // The rule is spent after one firing, so the first info() lacks the line and the second, at
    // the end of the test, has it again.
    faults("on showvminfo times 1 do no-vmstate\n");
    std::string out = info();
    // The quote in the pattern matters: without it VMStateChangeTime would match as well.
    EXPECT_FALSE(contains(out, "VMState=\"")) << out;
    EXPECT_TRUE(contains(out, "\nVMStateChangeTime=\"")) << out;
    EXPECT_TRUE(contains(out, "name=\"velto_test\"\n")) << out;
    EXPECT_TRUE(contains(info(), "\nVMState=\"poweroff\"\n"));
}

TEST_F(ShowvminfoTest, UuidNamesTheVmWithOrWithoutBraces) {
    for (const std::string& id : {uuid, "{" + uuid + "}"}) {
        std::string out = info(id);
        // The name line is 18 characters long with its newline, so this pins it to the very start
        // of the output.
        EXPECT_EQ(out.compare(0, 18, "name=\"velto_test\"\n"), 0) << id << ": " << out;
        EXPECT_TRUE(contains(out, "\nostype=\"Ubuntu (64-bit)\"\n")) << out;
        EXPECT_TRUE(contains(out, "\nhardwareuuid=\"" + uuid + "\"\n")) << out;
    }
}

TEST_F(ShowvminfoTest, SnapshotKeysCloseTheOutput) {
    std::string first = value_after(sim({"snapshot", "velto_test", "take", "velto_1"}).out,
                                    "Snapshot taken. UUID: ", '\n');
    std::string second = value_after(sim({"snapshot", "velto_test", "take", "velto_2"}).out,
                                     "Snapshot taken. UUID: ", '\n');
    ASSERT_FALSE(second.empty());
    std::string out = info();
    // The second snapshot is a child of the first, hence the -1 on its keys; as the latest taken
    // it is also the current one.
    std::string tail = "SnapshotName=\"velto_1\"\nSnapshotUUID=\"" + first +
                       "\"\nSnapshotName-1=\"velto_2\"\nSnapshotUUID-1=\"" + second +
                       "\"\nCurrentSnapshotName=\"velto_2\"\nCurrentSnapshotUUID=\"" + second +
                       "\"\nCurrentSnapshotNode=\"SnapshotName-1\"\n";
    // A shorter output would make the subtraction below wrap around and substr throw.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
}

TEST_F(ShowvminfoTest, HumanReadableFormShowsTheEssentials) {
    SIM_RESULT r = sim({"showvminfo", "velto_test"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.out, "Name:                        velto_test\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "UUID:                        " + uuid + "\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "State:                       powered off (since ")) << r.out;
    EXPECT_FALSE(contains(r.out, "VMState=")) << r.out;
}

}  // namespace
