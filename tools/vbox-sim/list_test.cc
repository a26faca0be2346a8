// list hostinfo, extpacks, systemproperties, bridgedifs, vms and runningvms:
// the texts a caller reads, in the layout of the reference transcripts and
// of the host's version.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "sim_test_util.h"

namespace {

// The text after the first `label` up to the line's end.
std::string value_of(const std::string& s, const std::string& label) {
    // Takes the first match anywhere in the text, so callers put "\n" before a label that could
    // also occur inside another line. "UUID: " in "UUID: abc\n" gives "abc"; a last line without a
    // line feed is taken to the end. An absent label gives "<missing>", which no expected value
    // equals and which atol() turns into 0.
    size_t at = s.find(label);
    if (at == std::string::npos) return "<missing>";
    at += label.size();
    return s.substr(at, s.find('\n', at) - at);
}

bool starts(const std::string& s, const std::string& head) {
    // A text shorter than head compares unequal, so empty output gives false.
    return s.compare(0, head.size(), head) == 0;
}

class ListTest : public SimTest {
  protected:
    // Takes effect at the next command, since every VBoxManage run loads the fault file afresh. A
    // test can therefore switch versions between two calls.
    void faults(const std::string& text) { write_file("home/vbox-sim-faults.txt", text); }
    // Runs a command that must succeed quietly. Result codes are printed as "(0x80004005)", so
    // looking for "(0x" in both streams also catches an error that came with exit status 0. The
    // checks don't stop the test, and the result is returned even when one of them failed.
    SIM_RESULT ok(const std::vector<std::string>& args) {
        SIM_RESULT r = sim(args);
        EXPECT_EQ(r.status, 0) << r.all;
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(contains(r.all, "(0x")) << r.all;
        return r;
    }
};

TEST_F(ListTest, HostinfoHasTheProcessorCount) {
    std::string out = ok({"list", "hostinfo"}).out;
    // 30 is the length of the compared text: 17 characters of heading, two line feeds and 11 for
    // "Host time: ". The time itself changes from run to run and is left out.
    EXPECT_EQ(out.compare(0, 30, "Host Information:\n\nHost time: "), 0) << out;
    // A missing line becomes "<missing>", which atol() reads as 0, so the next check covers both a
    // missing and a zero count.
    long cpus = atol(value_of(out, "\nProcessor count: ").c_str());
    EXPECT_GT(cpus, 0);
    EXPECT_TRUE(contains(out, "\nProcessor online count: "));
    EXPECT_TRUE(contains(out, "\nProcessor#0 description: "));
    EXPECT_TRUE(contains(out, "\nMemory size: "));
    EXPECT_FALSE(contains(out, "WARNING"));
    // 4.2 had no core counts nor feature lines.
    faults("version 4.2.0\n");
    std::string old = ok({"list", "hostinfo"}).out;
    EXPECT_TRUE(contains(old, "\nProcessor count: "));
    EXPECT_FALSE(contains(old, "core count"));
    // Looks at out, the text of the first run, which was made before the version was set to 4.2.0.
    EXPECT_TRUE(contains(out, "Processor supports HW virtualization: yes\n"));
}

TEST_F(ListTest, HostSettingsEmptyTheLists) {
    // All four settings go into one file because each affects a different list, so the commands
    // below can share it.
    faults("hostinfo empty\nbridgedifs none\nextpacks none\nguest-additions none\n");
    EXPECT_EQ(ok({"list", "hostinfo"}).all, "");
    EXPECT_EQ(ok({"list", "bridgedifs"}).all, "");
    // Unlike the two lists above, an empty extension pack list still prints its count line.
    EXPECT_EQ(ok({"list", "extpacks"}).out, "Extension Packs: 0\n");
    std::string props = ok({"list", "systemproperties"}).out;
    // The label keeps its padding when the value is empty, so the blanks before the line feed are
    // part of what is checked.
    EXPECT_TRUE(contains(props, "\nDefault Guest Additions ISO:     \n")) << props;
    EXPECT_TRUE(contains(props, "\nRemote desktop ExtPack:          \n"));
}

TEST_F(ListTest, ExtpackOfVersionSixMatchesTheTranscript) {
    // The part before the "r" comes back as the Version line and the digits after it as the
    // Revision line. The whole text is compared, including the trailing blanks after "Edition:",
    // "true" and "Why unusable:".
    faults("version 6.0.4r128413\n");
    EXPECT_EQ(ok({"list", "extpacks"}).out,
              "Extension Packs: 1\n"
              "Pack no. 0:   Oracle VM VirtualBox Extension Pack\n"
              "Version:      6.0.4\n"
              "Revision:     128413\n"
              "Edition:      \n"
              "Description:  USB 2.0 and USB 3.0 Host Controller, Host Webcam, VirtualBox RDP, "
              "PXE ROM, Disk Encryption, NVMe.\n"
              "VRDE Module:  VBoxVRDP\n"
              "Usable:       true \n"
              "Why unusable: \n");
}

TEST_F(ListTest, ExtpackNameAndVrdeFollowTheVersion) {
    struct CASE {
        const char* version;
        const char* name;
        const char* vrde;  // the VRDE Module line
    };
    // The rows sit on both sides of each change: the wider gap before the module name is there by
    // 7.0.14, the name has lost "VM" by 7.1.4, and the module is empty in 7.2.6 but not yet in
    // 7.2.4.
    const CASE cases[] = {
        {"4.3.12r93733", "Oracle VM VirtualBox Extension Pack", "VRDE Module:  VBoxVRDP\n"},
        {"7.0.14r161095", "Oracle VM VirtualBox Extension Pack", "VRDE Module:    VBoxVRDP\n"},
        {"7.1.4r165100", "Oracle VirtualBox Extension Pack", "VRDE Module:    VBoxVRDP\n"},
        {"7.2.4r170995", "Oracle VirtualBox Extension Pack", "VRDE Module:    VBoxVRDP\n"},
        {"7.2.6r172322", "Oracle VirtualBox Extension Pack", "VRDE Module:    \n"},
    };
    for (const CASE& c : cases) {
        faults(std::string("version ") + c.version + "\n");
        std::string out = ok({"list", "extpacks"}).out;
        EXPECT_EQ(value_of(out, "Pack no. 0:   "), c.name) << c.version;
        // The two layouts can't be mistaken for each other: the text with two blanks after the
        // colon does not occur in the one with four, and the empty form needs the line feed right
        // after the blanks.
        EXPECT_TRUE(contains(out, c.vrde)) << c.version << "\n" << out;
        // Checks the name in both directions: the older name must appear where the row expects it
        // and nowhere in the output of the other versions.
        bool old_name = contains(out, "Oracle VM VirtualBox Extension Pack");
        EXPECT_EQ(old_name, std::string(c.name).find(" VM ") != std::string::npos) << c.version;
    }
}

TEST_F(ListTest, SystemPropertiesOfVersionFourMatchTheTranscript) {
    faults("version 4.3.14r95030\n");
    std::string out = ok({"list", "systemproperties"}).out;
    // The image path and the machine folder depend on where the test runs, so they are read from
    // the output and put back into the expected text. A missing line still fails, because its
    // label is part of that text.
    std::string iso = value_of(out, "Default Guest Additions ISO:     ");
    std::string folder = value_of(out, "Default machine folder:          ");
    EXPECT_EQ(out,
              "API version:                     4_3\n"
              "Minimum guest RAM size:          4 Megabytes\n"
              "Maximum guest RAM size:          2097152 Megabytes\n"
              "Minimum video RAM size:          1 Megabytes\n"
              "Maximum video RAM size:          256 Megabytes\n"
              "Maximum guest monitor count:     64\n"
              "Minimum guest CPU count:         1\n"
              "Maximum guest CPU count:         32\n"
              "Virtual disk limit (info):       2199022206976 Bytes\n"
              "Maximum Serial Port count:       2\n"
              "Maximum Parallel Port count:     2\n"
              "Maximum Boot Position:           4\n"
              "Maximum PIIX3 Network Adapter count:   8\n"
              "Maximum ICH9 Network Adapter count:   36\n"
              "Maximum PIIX3 IDE Controllers:   1\n"
              "Maximum ICH9 IDE Controllers:    1\n"
              "Maximum IDE Port count:          2\n"
              "Maximum Devices per IDE Port:    2\n"
              "Maximum PIIX3 SATA Controllers:  1\n"
              "Maximum ICH9 SATA Controllers:   8\n"
              "Maximum SATA Port count:         30\n"
              "Maximum Devices per SATA Port:   1\n"
              "Maximum PIIX3 SCSI Controllers:  1\n"
              "Maximum ICH9 SCSI Controllers:   8\n"
              "Maximum SCSI Port count:         16\n"
              "Maximum Devices per SCSI Port:   1\n"
              "Maximum SAS PIIX3 Controllers:   1\n"
              "Maximum SAS ICH9 Controllers:    8\n"
              "Maximum SAS Port count:          8\n"
              "Maximum Devices per SAS Port:    1\n"
              "Maximum PIIX3 Floppy Controllers:1\n"
              "Maximum ICH9 Floppy Controllers: 1\n"
              "Maximum Floppy Port count:       1\n"
              "Maximum Devices per Floppy Port: 2\n"
              "Default machine folder:          " +
                  folder +
                  "\n"
                  "Exclusive HW virtualization use: on\n"
                  "Default hard disk format:        VDI\n"
                  "VRDE auth library:               VBoxAuth\n"
                  "Webservice auth. library:        VBoxAuth\n"
                  "Remote desktop ExtPack:          Oracle VM VirtualBox Extension Pack\n"
                  "Log history count:               3\n"
                  "Default frontend:                \n"
                  "Autostart database path:         \n"
                  "Default Guest Additions ISO:     " +
                  iso + "\n");
    // The image is a real file, so that attaching it works.
    struct stat st;
    EXPECT_EQ(stat(iso.c_str(), &st), 0) << iso;
}

TEST_F(ListTest, SystemPropertiesOfVersionSeven) {
    // No version is set here, so this also pins the default version to 7.0.
    std::string out = ok({"list", "systemproperties"}).out;
    const std::string first = "API version:                     7_0\n";
    EXPECT_EQ(out.compare(0, first.size(), first), 0) << out;
    EXPECT_TRUE(contains(out, "\nMaximum Serial Port count:       4\n"));
    // Lines follow the Guest Additions line in 7.x.
    EXPECT_TRUE(contains(out, value_of(out, "Default Guest Additions ISO:     ") +
                                  "\nLogging Level:                   all\n"));
}

TEST_F(ListTest, LabelsFollowTheLocaleFrom70) {
    struct CASE {
        const char* version;
        std::vector<std::string> env;
        // The second row sets LC_ALL to an empty value, which counts as not set, so LC_MESSAGES
        // decides and wins over LANG. The last row shows that 6.1 stays English under a Russian
        // locale.
        bool russian;
    } cases[] = {
        {"7.0.14r161095", {"LANG=ru_RU.UTF-8"}, true},
        {"7.2.20r175154", {"LC_ALL=", "LC_MESSAGES=ru_RU.UTF-8", "LANG=C.UTF-8"}, true},
        {"7.1.4r165100", {"LANG=ru"}, true},
        // LC_ALL wins over LANG; a locale that merely starts with "ru" is not Russian.
        {"7.0.14r161095", {"LC_ALL=C.UTF-8", "LANG=ru_RU.UTF-8"}, false},
        {"7.0.14r161095", {"LANG=rus_XX"}, false},
        {"6.1.50r161033", {"LANG=ru_RU.UTF-8"}, false},
    };
    for (const CASE& c : cases) {
        faults(std::string("version ") + c.version + "\n");
        // Calls sim() directly because ok() has no way to pass environment entries.
        std::string hostinfo = sim({"list", "hostinfo"}, c.env).out;
        std::string bridged = sim({"list", "bridgedifs"}, c.env).out;
        std::string props = sim({"list", "systemproperties"}, c.env).out;
        // Each label is compared with the row's flag instead of being checked only where expected,
        // so a Russian text that still holds the English label fails too.
        EXPECT_EQ(contains(hostinfo, "\nProcessor count: "), !c.russian) << c.version << hostinfo;
        EXPECT_EQ(contains(hostinfo, "\nЧисло процессоров: "), c.russian) << c.version << hostinfo;
        EXPECT_EQ(starts(hostinfo, "Информация о хосте:\n\n"), c.russian) << hostinfo;
        EXPECT_EQ(starts(bridged, "Name:            eth0\n"), !c.russian) << bridged;
        EXPECT_EQ(starts(bridged, "Имя:            eth0\n"), c.russian) << bridged;
        EXPECT_EQ(contains(props, "Default Guest Additions ISO:"), !c.russian) << props;
    }
}

TEST_F(ListTest, SystemPropertiesEmptyUnderPlainCIn708) {
    struct CASE {
        const char* version;
        const char* locale;
        // The empty output belongs to 7.0.2 and 7.0.8 under plain C or POSIX. C.UTF-8 is not plain
        // C, and both 6.1.50 and 7.0.14 print normally under C.
        bool printed;
    } cases[] = {
        {"7.0.8r156879", "LANG=C", false},      {"7.0.8r156879", "LC_ALL=POSIX", false},
        {"7.0.8r156879", "LANG=C.UTF-8", true}, {"7.0.2r154219", "LANG=C", false},
        {"7.0.14r161095", "LANG=C", true},      {"6.1.50r161033", "LANG=C", true},
    };
    for (const CASE& c : cases) {
        faults(std::string("version ") + c.version + "\n");
        // Empties LC_ALL first, since a value inherited from the environment of the test run would
        // outrank the LANG given in most rows.
        SIM_RESULT r = sim({"list", "systemproperties"}, {"LC_ALL=", c.locale});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(contains(r.out, "\nDefault Guest Additions ISO:"), c.printed)
            << c.version << " " << c.locale << r.out;
        // The command fails silently: the status is 0 and nothing goes to either stream, so a
        // caller can notice it only by the missing text.
        if (!c.printed) {
            EXPECT_EQ(r.all, "");
        }
    }
}

TEST_F(ListTest, BridgedifsPutsNameFirst) {
    std::string out = ok({"list", "bridgedifs"}).out;
    // 17 characters are "Name:" and its 12 blanks; the interface name after them is only required
    // not to be empty.
    EXPECT_EQ(out.compare(0, 17, "Name:            "), 0) << out;
    EXPECT_NE(value_of(out, "Name:            "), "");
    EXPECT_TRUE(contains(out, "\nWireless:        No\n"));
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n");  // each block ends with an empty line
    faults("version 4.3.12r93733\n");
    EXPECT_FALSE(contains(ok({"list", "bridgedifs"}).out, "Wireless:"));
}

TEST_F(ListTest, VmsAndRunningVms) {
    // With no machines there is no heading or count line, just nothing.
    EXPECT_EQ(ok({"list", "vms"}).all, "");
    EXPECT_EQ(ok({"list", "runningvms"}).all, "");
    SIM_RESULT c = sim({"createvm", "--name", "velto_test", "--basefolder", slot, "--register"});
    ASSERT_EQ(c.status, 0) << c.all;
    // The UUID differs on every run, so it is taken from createvm's output, and the listing must
    // then match it exactly.
    std::string uuid = value_of(c.out, "UUID: ");
    EXPECT_EQ(ok({"list", "vms"}).out, "\"velto_test\" {" + uuid + "}\n");
    // The machine is registered but was never started, so it shows in the first list and not in
    // this one.
    EXPECT_EQ(ok({"list", "runningvms"}).out, "");
}

}  // namespace
