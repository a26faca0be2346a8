/*
 * Runs the acceleration rules over a table of hosts, clients and guests, and compares both flags
 * and the full list of log lines. The rows cover each rule alone, the two host rules together, the
 * version boundary at 7.2.16 and 7.2.17, and the two ways a decision can end: acceleration turned
 * off, or the configuration rejected. The function depends on its input alone, so rows need no
 * set-up and can stand in any order.
 */
#include "controller/hardware_acceleration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TEXTS = std::vector<std::string>;

// The expected texts are spelled out here and not shared with the code, so a change to a logged
// line must be made in both places.
const char* const kNoExtensions =
    "Hardware acceleration CPU extensions not detected. Disabling VirtualBox hardware "
    "acceleration support.";
const char* const kHypervisor =
    "Running under Hypervisor. Disabling VirtualBox hardware acceleration support.";
const char* const kFailedBefore =
    "Hardware acceleration failed with previous execution. Disabling VirtualBox hardware "
    "acceleration support.";
const char* const kLegacy =
    "Legacy fallback configuration detected. Disabling VirtualBox hardware acceleration support.";
// Expected only straight after kLegacy, since the same branch pushes both.
const char* const kUpgrade =
    "NOTE: Upgrading to VELTO 7.2.16 or better may re-enable hardware acceleration.";
// Closes the list when acceleration is turned off; kInvalid takes its place for a "_64" guest. A
// row with no reasons expects neither.
const char* const kDisabling = "Disabling hardware acceleration support for virtualization.";
// The two spaces after "configuration." belong to the text and are compared.
const char* const kInvalid =
    "ERROR: Invalid configuration.  VM type requires acceleration but the current configuration "
    "cannot support it.";

TEST(HardwareAccelerationTest, Rules) {
    struct CASE {
        const char* name;
        const char* features;
        int major, minor, release;
        bool extensions_disabled;
        // Kept as text because the rule compares with exactly "1": the row with "01" expects no
        // fallback, although the number is the same.
        const char* cpus;
        const char* os;
        // This is the expected turn_off() and not the disable field. It is never true together
        // with invalid, because turn_off() excludes an invalid configuration.
        bool turn_off;
        bool invalid;
        // The complete list in order; an empty one also proves that nothing is logged when
        // acceleration stays on.
        TEXTS lines;
    } cases[] = {
        {"vmx host, new client", "fpu vmx sse2", 7, 2, 20, false, "1", "Linux26", false, false, {}},
        {"svm host, new client", "fpu svm", 7, 4, 0, false, "2", "Linux26_64", false, false, {}},
        {"no vmx or svm",
         "fpu sse2 lm",
         7,
         2,
         20,
         false,
         "2",
         "Linux26",
         true,
         false,
         {kNoExtensions, kDisabling}},
        // "svm" must be a part of the text, not of a longer word's start only.
        {"under a hypervisor",
         "vmx hypervisor",
         7,
         2,
         20,
         false,
         "2",
         "Linux26",
         true,
         false,
         {kHypervisor, kDisabling}},
        {"both host rules",
         "hypervisor sse",
         7,
         2,
         20,
         false,
         "2",
         "Linux26",
         true,
         false,
         {kNoExtensions, kHypervisor, kDisabling}},
        {"newer client saw a failure",
         "vmx",
         7,
         2,
         17,
         true,
         "2",
         "Linux26",
         true,
         false,
         {kFailedBefore, kDisabling}},
        {"newer client, one CPU, no failure",
         "vmx",
         7,
         2,
         17,
         false,
         "1",
         "Linux26",
         false,
         false,
         {}},
        {"client 7.2.16, one CPU",
         "vmx",
         7,
         2,
         16,
         false,
         "1",
         "Linux26",
         true,
         false,
         {kLegacy, kUpgrade, kDisabling}},
        // An old client does not report failures; its flag is not looked at.
        {"client 7.2.16, two CPUs, flag set",
         "vmx",
         7,
         2,
         16,
         true,
         "2",
         "Linux26",
         false,
         false,
         {}},
        {"client 6.0.0, cpu count \"01\"",
         "vmx",
         6,
         0,
         0,
         false,
         "01",
         "Linux26",
         false,
         false,
         {}},
        {"64-bit guest without extensions",
         "fpu",
         7,
         2,
         20,
         false,
         "2",
         "Linux26_64",
         false,
         true,
         {kNoExtensions, kInvalid}},
        {"64-bit guest, legacy fallback",
         "vmx",
         7,
         2,
         16,
         false,
         "1",
         "Ubuntu_64",
         false,
         true,
         {kLegacy, kUpgrade, kInvalid}},
    };
    // The expectations do not stop the loop, so one run reports every failing row by name.
    for (const CASE& c : cases) {
        HARDWARE_ACCELERATION_INPUT in;
        in.p_features = c.features;
        in.client_major = c.major;
        in.client_minor = c.minor;
        in.client_release = c.release;
        in.vm_extensions_disabled = c.extensions_disabled;
        in.vm_cpu_count = c.cpus;
        in.os_name = c.os;
        HARDWARE_ACCELERATION_DECISION d = hardware_acceleration_decision(in);
        EXPECT_EQ(d.turn_off(), c.turn_off) << c.name;
        EXPECT_EQ(d.invalid_configuration, c.invalid) << c.name;
        // disable needs no column of its own: it is set in both outcomes. The row "64-bit guest
        // without extensions" has turn_off false and invalid true, so disable must be true.
        EXPECT_EQ(d.disable, c.turn_off || c.invalid) << c.name;
        // Comparing whole vectors catches a missing, extra or misplaced line, such as the host
        // reasons of "both host rules" in the wrong order.
        EXPECT_EQ(d.log_lines, c.lines) << c.name;
    }
}

}  // namespace
