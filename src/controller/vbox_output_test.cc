/*
 * Feeds the readers of VBoxManage output with recorded transcripts and with short literals for the
 * edge cases. Each table row holds the text and the expected result, and a loop compares them. Two
 * tests chain functions as their input requires: version comparisons first wrap the raw output
 * with vbox_version_text, and the host checks first take the start script's warnings off. Readers
 * that fill an output argument are also checked for leaving it alone when they find nothing.
 */
#include "controller/vbox_output.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/transcript.h"

namespace {

// A reference transcript excerpt: the real tool's output, byte for byte.
// The vboxdrv warning as VirtualBox's start script prints it before any
// output, without the version line that follows it in the transcript.
std::string vboxdrv_warning() {
    std::string text = transcript("version_vboxdrv_warning_6.0.12.txt");
    // Starting at size - 2 steps over the transcript's closing newline; from the last byte, rfind
    // would find that one and the version line would stay. For "W1\nW2\n6.0\n", 10 bytes, the
    // search starts at 8 and stops at 5, so 6 bytes remain: "W1\nW2\n". A text of a single line
    // gives npos, npos + 1 is 0, and the result is empty.
    size_t last_line = text.rfind('\n', text.size() - 2);
    return text.substr(0, last_line + 1);
}

TEST(VboxOutputTest, VersionTextDropsEveryLineBreak) {
    struct CASE {
        std::string output;
        std::string text;
    } cases[] = {
        {"4.3.12r93733\n", "VirtualBox VboxManage Interface (Version: 4.3.12r93733)"},
        {"4.2.0", "VirtualBox VboxManage Interface (Version: 4.2.0)"},
        {"\r\n7.0.14\r\nr161095\r\n", "VirtualBox VboxManage Interface (Version: 7.0.14r161095)"},
        {"", "VirtualBox VboxManage Interface (Version: )"},
        {transcript("version_7.2.20.txt"),
         "VirtualBox VboxManage Interface (Version: 7.2.20r175154)"},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(vbox_version_text(c.output), c.text) << c.output;
    }
}

TEST(VboxOutputTest, VersionNumbersFromTheStart) {
    int major = -1, minor = -1, release = -1;
    // Ends the test when nothing was read, since the values compared next would still be -1.
    ASSERT_TRUE(vbox_version_numbers(vbox_version_text(transcript("version_5.1.34_ubuntu.txt")),
                                     major, minor, release));
    EXPECT_EQ(major, 5);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(release, 34);
    // Without the prefix the text is not a version text.
    EXPECT_FALSE(vbox_version_numbers("7.0.14r161095", major, minor, release));
}

TEST(VboxOutputTest, NewerThanIsStrict) {
    // 4.3.12 against 3.9.99 is settled by the major number, although 3 < 9 and 12 < 99. Most
    // unreadable rows ask about 0.0.0, which nearly any readable version exceeds, so false means
    // that the text was refused. 4294967303 is 2^32 + 7: its low 32 bits are 7, and 7.0.0 is not
    // newer than 7.0.0. The low bits of 4294967296 are 0, which is below the 9 asked for.
    struct CASE {
        std::string output;  // what --version printed
        int major, minor, release;
        bool newer;
    } cases[] = {
        {"4.3.12r93733\n", 4, 2, 0, true},
        {"4.3.12r93733\n", 4, 3, 0, true},
        {"4.3.12r93733\n", 4, 3, 11, true},
        {"4.3.12r93733\n", 4, 3, 12, false},
        {"4.3.12r93733\n", 4, 3, 13, false},
        {"4.3.12r93733\n", 4, 4, 0, false},
        {"4.3.12r93733\n", 3, 9, 99, true},
        {"4.3.12r93733\n", 5, 0, 0, false},
        {"4.2.0\n", 4, 2, 0, false},
        {"4.2.0\n", 4, 1, 99, true},
        {"4.3.0\n", 4, 3, 0, false},
        {"4.3.0\n", 4, 2, 0, true},
        {transcript("version_7.2.20.txt"), 7, 1, 0, true},
        {transcript("version_7.2.20.txt"), 7, 2, 20, false},
        {transcript("version_5.1.34_ubuntu.txt"), 5, 1, 33, true},
        // Whatever does not start with three numbers is never newer.
        {transcript("version_vboxdrv_warning_6.0.12.txt"), 0, 0, 0, false},
        {"4.3\n", 4, 2, 0, false},
        {"garbage 7.0.14\n", 0, 0, 0, false},
        {"", 0, 0, 0, false},
        // A number beyond an int reads as the largest one, not as its low bits.
        {"4294967303.0.0\n", 7, 0, 0, true},
        {"7.4294967296.0\n", 7, 9, 0, true},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(vbox_version_newer(vbox_version_text(c.output), c.major, c.minor, c.release),
                  c.newer)
            << c.output << " newer than " << c.major << "." << c.minor << "." << c.release;
    }
    // Never read: nothing is newer.
    EXPECT_FALSE(vbox_version_newer("", 0, 0, 0));
}

TEST(VboxOutputTest, HostInfoChecks) {
    // Each output as the runner hands it over: the start script's warnings
    // taken off.
    struct CASE {
        const char* name;
        std::string output;
        // The two are independent: in "warning alone" the version line remains after the warning
        // is taken off, so the output is not empty but has no processor count.
        bool empty, no_processor_count;
        // Null where the script gave no warning that stops VMs from starting; the one about
        // LOGNAME or USER does not count as such.
        const char* driver_warning;
    } cases[] = {
        {"4.2", transcript("list_hostinfo_4.2.txt"), false, false, nullptr},
        {"7.2.20", transcript("list_hostinfo_7.2.20.txt"), false, false, nullptr},
        {"kernel module warning before the output",
         vboxdrv_warning() + transcript("list_hostinfo_4.2.txt"), false, false,
         VBOX_KERNEL_MODULE_WARNING},
        {"warning alone", transcript("version_vboxdrv_warning_6.0.12.txt"), false, true,
         VBOX_KERNEL_MODULE_WARNING},
        {"device missing, Ubuntu's package",
         "WARNING: The character device /dev/vboxdrv does not exist.\n"
         "\t Please install the virtualbox-dkms package and the appropriate\n"
         "\t headers, most likely linux-headers-Microsoft.\n\n"
         "\t You will not be able to start VMs until this problem is fixed.\n" +
             transcript("list_hostinfo_7.2.20.txt"),
         false, false, VBOX_DEVICE_MISSING_WARNING},
        // The user warning alone leaves the host ready, and an empty answer
        // after it is still empty.
        {"user warning",
         "WARNING: Environment variable LOGNAME or USER does not correspond to effective user "
         "id.\n" +
             transcript("list_hostinfo_7.2.20.txt"),
         false, false, nullptr},
        {"user warning, empty",
         "WARNING: Environment variable LOGNAME or USER does not correspond to effective user "
         "id.\n",
         true, true, nullptr},
        {"empty", "", true, true, nullptr},
        // "Processor online count:" is not the processor count.
        {"no processor count", "Host Information:\n\nProcessor online count: 2\n", false, true,
         nullptr},
    };
    for (const CASE& c : cases) {
        std::string output = c.output;
        // Has to come before the checks, and works on a copy because it edits its argument. With
        // the warning still in the text, "user warning, empty" would not be seen as empty.
        VBOX_SCRIPT_WARNINGS warnings = strip_vbox_script_warnings(output);
        VBOX_HOST_INFO_CHECKS checks = vbox_host_info_checks(output, warnings);
        EXPECT_EQ(checks.empty, c.empty) << c.name;
        EXPECT_EQ(checks.no_processor_count, c.no_processor_count) << c.name;
        // Compares the characters and takes two null pointers as equal; EXPECT_EQ would compare
        // addresses.
        EXPECT_STREQ(checks.driver_warning, c.driver_warning) << c.name;
    }
}

// Neither half is enough: "VBoxVRDP" without a pack name fails, and so does a different pack with
// its own module. Both spellings of the name must pass, since either may be installed.
TEST(VboxOutputTest, ExtensionPackNeedsNameAndRemoteDesktopModule) {
    struct CASE {
        const char* name;
        std::string output;
        bool listed;
    } cases[] = {
        {"6.0.4, old name", transcript("list_extpacks_6.0.4.txt"), true},
        {"7.2.4, name from 7.1", transcript("list_extpacks_7.2.4.txt"), true},
        {"7.2.6, no VRDE module", transcript("list_extpacks_7.2.6.txt"), false},
        {"none", transcript("list_extpacks_none.txt"), false},
        {"another pack's module", "Extension Packs: 1\nPack no. 0:   VNC\nVRDE Module:  VBoxVNC\n",
         false},
        {"module without the pack", "VRDE Module:  VBoxVRDP\n", false},
        {"empty", "", false},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(vbox_extension_pack_listed(c.output), c.listed) << c.name;
    }
}

TEST(VboxOutputTest, LabelledValueRunsToTheLineEnd) {
    struct CASE {
        const char* name;
        // The value runs to the end of the line, not to the first blank, so the path with "Program
        // Files" must come back whole. Where a label occurs more than once, the first occurrence
        // gives the value.
        std::string output;
        const char* label;
        // Tells an empty value from a missing label: a label followed only by blanks is found and
        // gives "".
        bool found;
        std::string value;  // "untouched" when not found
    } cases[] = {
        {"Guest Additions", transcript("list_systemproperties_4.3.txt"),
         "Default Guest Additions ISO:", true, "/usr/share/virtualbox/VBoxGuestAdditions.iso"},
        {"empty value, trailing blanks", transcript("list_systemproperties_4.3.txt"),
         "Default frontend:", true, ""},
        {"empty Guest Additions", "Default Guest Additions ISO:     \n",
         "Default Guest Additions ISO:", true, ""},
        {"value at the end without a line feed",
         "Default Guest Additions ISO:     C:\\Program Files\\Oracle\\VirtualBox/"
         "VBoxGuestAdditions.iso",
         "Default Guest Additions ISO:", true,
         "C:\\Program Files\\Oracle\\VirtualBox/VBoxGuestAdditions.iso"},
        {"label missing", transcript("list_extpacks_none.txt"),
         "Default Guest Additions ISO:", false, "untouched"},
        {"first interface", transcript("list_bridgedifs_6.0.txt"), "Name:", true, "eno1"},
        {"first of two, with blanks", transcript("list_bridgedifs_7.0_windows.txt"), "Name:", true,
         "TP-Link Wireless USB Adapter"},
        {"no interfaces", "", "Name:", false, "untouched"},
    };
    for (const CASE& c : cases) {
        // Set anew for each case, so a value written although the label is missing shows up.
        std::string value = "untouched";
        EXPECT_EQ(vbox_labelled_value(c.output, c.label, value), c.found) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
}

TEST(VboxOutputTest, CounterSumCoversEveryCounter) {
    struct CASE {
        const char* name;
        std::string output;
        // The 7 or 3 after a rejected value shows that the scan goes on past it. 8589934592 is
        // 2^33, so a 32-bit sum would lose it. 1e20 lies above the limit of 2^64, about 1.8e19.
        // The largest counter, 2^64 - 1, rounds to 2^64 as a double and so equals the limit, which
        // must still be accepted.
        double sum;
    } cases[] = {
        {"two devices", transcript("debugvm_statistics_receive.txt"), 9423150.0 + 256.0},
        {"three counters",
         "<Counter c=\"100\" unit=\"bytes\" name=\"/Devices/e1000#0/TransmitBytes\"/>\n"
         "<Counter c=\"200\" unit=\"bytes\" name=\"/Devices/e1000#1/TransmitBytes\"/>\n"
         "<Counter c=\"300\" unit=\"bytes\" name=\"/Devices/pcnet#0/TransmitBytes\"/>\n",
         600.0},
        {"zero counter",
         "<Counter c=\"0\" unit=\"bytes\" name=\"/Public/NetAdapter/0/BytesReceived\"/>", 0.0},
        {"none", "<?xml version=\"1.0\"?>\n<Statistics>\n</Statistics>\n", 0.0},
        {"empty", "", 0.0},
        {"beyond 32 bits", "<Counter c=\"8589934592\"/><Counter c=\"1\"/>", 8589934593.0},
        {"unterminated last value", "<Counter c=\"5\"/><Counter c=\"12", 17.0},
        {"not a number", "<Counter c=\"abc\"/><Counter c=\"3\"/>", 3.0},
        // Values no counter holds would reach the client as byte counts.
        {"negative", "<Counter c=\"-5\"/><Counter c=\"7\"/>", 7.0},
        {"infinite", "<Counter c=\"1.5e1000\"/><Counter c=\"inf\"/><Counter c=\"7\"/>", 7.0},
        {"not a number by name", "<Counter c=\"nan\"/><Counter c=\"7\"/>", 7.0},
        {"beyond 64 bits", "<Counter c=\"1e20\"/><Counter c=\"7\"/>", 7.0},
        {"largest counter", "<Counter c=\"18446744073709551615\"/>", 18446744073709551615.0},
    };
    for (const CASE& c : cases) {
        // Allows a few units in the last place. At 2^33 that is far below 1, so losing the counter
        // of 1 in "beyond 32 bits" still fails.
        EXPECT_DOUBLE_EQ(vbox_counter_sum(c.output), c.sum) << c.name;
    }
}

}  // namespace
