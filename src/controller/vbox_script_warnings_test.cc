/*
 * Checks that the start script's warnings come off the front of a command's output and nothing
 * else does. One table of outputs, each with the pointers and remaining text expected of it, feeds
 * two tests: the first compares what stripping finds and leaves, the second reads a version from
 * what is left. The last test passes several outputs in turn through one record, since its
 * log-once flag and its last warnings depend on what came before. Some inputs are captured
 * transcripts, the others are written out in the code.
 */
#include "controller/vbox_script_warnings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "controller/vbox_output.h"
#include "support/log_capture.h"
#include "support/transcript.h"

namespace {

using TEXTS = std::vector<std::string>;

// The user warning of 7.0.16 and later, as 7.1.4 and 7.0.18 printed it.
const char USER_ENVIRONMENT[] =
    "WARNING: Environment variable LOGNAME or USER does not correspond to effective user id.\n";

// The 6.0.12 kernel-module warning without the version that follows it.
std::string kernel_module_warning() {
    // The transcript must end with a line feed after its version line, as the search below steps
    // over that one.
    std::string text = transcript("version_vboxdrv_warning_6.0.12.txt");
    // Starting at size - 2 skips the final line feed, so rfind stops at the one that ends the line
    // before the version; the + 1 keeps it. From "...\n6.0.12r133076\n" everything up to the "6"
    // remains, ready for another warning to be appended.
    return text.substr(0, text.rfind('\n', text.size() - 2) + 1);
}

// Each wording the start script prints, before the version it precedes.
struct SCRIPT_TEXT {
    // Printed with a failed expectation, to tell which row of the table it was.
    const char* name;
    std::string output;
    // The constant expected for each kind, null when the output holds no warning of that kind. It
    // is only the known start of the line, so a row's first line may run on past it.
    const char* driver;
    const char* user;
    std::string rest;  // what the tool itself printed
};

// Rows differ in how a warning continues: tabs or spaces, blank lines between indented ones, or no
// continuation at all. The 5.2.34 row also ends without a line feed, and "driver and user" needs a
// second pass of the stripping loop. A row whose rest begins with a digit is also used by the
// version test, so such a rest has to be a readable version.
std::vector<SCRIPT_TEXT> script_texts() {
    return {
        {"7.1.4 user environment", std::string(USER_ENVIRONMENT) + "7.1.4r165100\n", nullptr,
         VBOX_USER_ENVIRONMENT_WARNING, "7.1.4r165100\n"},
        {"7.1.4 user environment before the usage text",
         std::string(USER_ENVIRONMENT) +
             "Oracle VirtualBox Command Line Management Interface Version 7.1.4\n",
         nullptr, VBOX_USER_ENVIRONMENT_WARNING,
         "Oracle VirtualBox Command Line Management Interface Version 7.1.4\n"},
        {"6.0.12 kernel module", transcript("version_vboxdrv_warning_6.0.12.txt"),
         VBOX_KERNEL_MODULE_WARNING, nullptr, "6.0.12r133076\n"},
        // Ubuntu's package, tab-indented, as a caller quoted it.
        {"5.2.34 Ubuntu device missing",
         "WARNING: The character device /dev/vboxdrv does not exist.\n"
         "\t Please install the virtualbox-dkms package and the appropriate\n"
         "\t headers, most likely linux-headers-Microsoft.\n\n"
         "\t You will not be able to start VMs until this problem is fixed.\n"
         "5.2.34_Ubuntur133883",
         VBOX_DEVICE_MISSING_WARNING, nullptr, "5.2.34_Ubuntur133883"},
        {"5.2.16 Debian device missing",
         "WARNING: The character device /dev/vboxdrv does not exist.\n"
         "         Please install the virtualbox-dkms package and the appropriate\n"
         "         headers, most likely linux-headers-amd64.\n"
         "\n"
         "         You will not be able to start VMs until this problem is fixed.\n"
         "5.2.16r123759\n",
         VBOX_DEVICE_MISSING_WARNING, nullptr, "5.2.16r123759\n"},
        {"7.x device missing",
         "WARNING: The character device /dev/vboxdrv does not exist. Try\n"
         "\n"
         "           sudo /sbin/vboxconfig\n"
         "\n"
         "         and if that is not successful, try to re-install the package.\n"
         "\n"
         "         You will not be able to start VMs until this problem is fixed.\n"
         "7.1.4r165100\n",
         VBOX_DEVICE_MISSING_WARNING, nullptr, "7.1.4r165100\n"},
        {"module not compiled",
         "WARNING: The compilation of the vboxdrv.ko kernel module failed during the\n"
         "         installation for some reason. Starting a VM will not be possible.\n"
         "         Please consult the User Manual for build instructions.\n"
         "7.0.14r161095\n",
         VBOX_MODULE_NOT_COMPILED_WARNING, nullptr, "7.0.14r161095\n"},
        {"user name unknown",
         "WARNING: Unable to detect effective user name. VirtualBox might run incorrectly.\n"
         "7.2.4r170995\n",
         nullptr, VBOX_USER_NAME_WARNING, "7.2.4r170995\n"},
        // A driver warning and the user warning of a newer script, in turn.
        {"driver and user", kernel_module_warning() + USER_ENVIRONMENT + "7.1.4r165100\n",
         VBOX_KERNEL_MODULE_WARNING, VBOX_USER_ENVIRONMENT_WARNING, "7.1.4r165100\n"},
        {"no warning", transcript("version_7.2.20.txt"), nullptr, nullptr,
         transcript("version_7.2.20.txt")},
        // The tool's own output is never taken: not a warning that comes
        // after it, nor its own blank first line.
        {"warning after the output", std::string("7.1.4r165100\n") + USER_ENVIRONMENT, nullptr,
         nullptr, std::string("7.1.4r165100\n") + USER_ENVIRONMENT},
        {"blank line of the tool's own", std::string(USER_ENVIRONMENT) + "\nHost Information:\n",
         nullptr, VBOX_USER_ENVIRONMENT_WARNING, "\nHost Information:\n"},
        {"another warning", "WARNING: something else\n7.1.4r165100\n", nullptr, nullptr,
         "WARNING: something else\n7.1.4r165100\n"},
        {"empty", "", nullptr, nullptr, ""},
    };
}

TEST(VboxScriptWarningsTest, TakenOffBeforeTheToolsOutput) {
    for (const SCRIPT_TEXT& c : script_texts()) {
        // A copy, because stripping edits the string in place and the row is const.
        std::string output = c.output;
        VBOX_SCRIPT_WARNINGS found = strip_vbox_script_warnings(output);
        EXPECT_EQ(output, c.rest) << c.name;
        // EXPECT_STREQ compares the characters and takes null on either side: two nulls match,
        // null and a text do not.
        EXPECT_STREQ(found.driver, c.driver) << c.name;
        EXPECT_STREQ(found.user, c.user) << c.name;
    }
}

TEST(VboxScriptWarningsTest, VersionReadPastEachWarning) {
    struct CASE {
        std::string output;
        int major, minor, release;
    } cases[] = {
        {std::string(USER_ENVIRONMENT) + "7.1.4r165100\n", 7, 1, 4},
        {std::string(USER_ENVIRONMENT) + "7.0.18r162988\n", 7, 0, 18},
        {transcript("version_vboxdrv_warning_6.0.12.txt"), 6, 0, 12},
    };
    // Rows whose rest is usage text, host information, an unknown warning or empty are skipped by
    // the digit test.
    for (const SCRIPT_TEXT& t : script_texts()) {
        // Every version the table holds is read past what came before it.
        if (!t.rest.empty() && isdigit(static_cast<unsigned char>(t.rest[0]))) {
            std::string output = t.output;
            strip_vbox_script_warnings(output);
            // Only the success of the parse is checked here; the numbers themselves are pinned
            // down by the loop over cases.
            int major = -1, minor = -1, release = -1;
            EXPECT_TRUE(vbox_version_numbers(vbox_version_text(output), major, minor, release))
                << t.name;
        }
    }
    for (const CASE& c : cases) {
        std::string output = c.output;
        strip_vbox_script_warnings(output);
        std::string text = vbox_version_text(output);
        // 7.1.4: the bandwidth group and the newer storage option apply.
        EXPECT_TRUE(vbox_version_newer(text, 4, 3, 0)) << c.output;
        // Together with the next check this fixes the exact release: 7.0.18 must be newer than
        // 7.0.17 but not newer than 7.0.18. A case therefore needs a release of at least 1.
        EXPECT_TRUE(vbox_version_newer(text, c.major, c.minor, c.release - 1)) << c.output;
        EXPECT_FALSE(vbox_version_newer(text, c.major, c.minor, c.release)) << c.output;
    }
}

TEST(VboxScriptWarningsTest, RecordLogsTheUserWarningOnce) {
    // A record of the test's own, not the process-wide one, whose flag could already be set by an
    // earlier take.
    VBOX_SCRIPT_WARNING_RECORD record;
    std::vector<std::string> outputs = {
        std::string(USER_ENVIRONMENT) + "7.1.4r165100\n",
        std::string(USER_ENVIRONMENT) + "VMState=\"running\"\n",
        transcript("version_vboxdrv_warning_6.0.12.txt"),
        std::string(USER_ENVIRONMENT) + "VMState=\"paused\"\n",
    };
    std::vector<std::string> rests;
    std::vector<std::string> drivers;  // "" for none
    TEXTS lines = log_texts([&] {
        for (std::string& output : outputs) {
            record.take(output);
            // Saved after take, which has cut the warnings off the string by then.
            rests.push_back(output);
            // Read inside the loop, since the next take overwrites what last() refers to.
            const char* driver = record.last().driver;
            // A std::string cannot be built from a null pointer, hence the empty string in its
            // place.
            drivers.push_back(driver ? driver : "");
        }
    });
    // Three of the four outputs carry the user warning, yet one line is logged. The third output
    // has none and clears last().user, but the flag stays set, so the fourth does not log again.
    EXPECT_EQ(lines, TEXTS{VBOX_USER_ENVIRONMENT_WARNING});
    // The parentheses around the vector keep the macro from splitting its arguments at the commas
    // inside the braces.
    EXPECT_EQ(rests, (std::vector<std::string>{"7.1.4r165100\n", "VMState=\"running\"\n",
                                               "6.0.12r133076\n", "VMState=\"paused\"\n"}));
    // The driver warning belongs to its own command only.
    EXPECT_EQ(drivers, (std::vector<std::string>{"", "", VBOX_KERNEL_MODULE_WARNING, ""}));
}

}  // namespace
