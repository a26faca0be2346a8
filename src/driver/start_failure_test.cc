/*
 * Checks the start-failure classification without a VM: a table of run results and log-scan flags
 * goes through classify_start_failure, and the outcome is compared field by field. Rows for
 * recognised results set all four scans, which shows that the result is consulted before the log.
 * The scan rows share one unrecognised result and drop the flags from the front one by one, which
 * fixes their precedence. Expected texts are spelled out here, so a changed message must be
 * changed in both places.
 */
#include "driver/start_failure.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A delay no row names, so the rows that take the caller's show it.
constexpr int DEFAULT_DELAY = 3600;

const char CLEAN_UP[] = "VM environment needed to be cleaned up.";

// Compared byte for byte with the classifier's text, including the leading spaces and the final
// newline. Where a literal is split across source lines makes no difference, as adjacent literals
// are joined.
const std::string CLIENT_GONE =
    "    VELTO will be notified that it needs to clean up the environment.\n"
    "    This is a temporary problem and so this job will be rescheduled for another time.\n";
const std::string ALREADY_RUNNING =
    "   NOTE: VM was already running.\n"
    "    VELTO will be notified that it needs to clean up the environment.\n"
    "    This might be a temporary problem and so this job will be rescheduled for another time.\n";
const std::string SERVICE_CRASHED =
    "    VboxSvc crashed while attempting to restore the current snapshot.  This is a critical\n"
    "    operation and this job cannot be recovered.\n";
const std::string SESSION_LOCK =
    "   NOTE: VM session lock error encountered.\n"
    "    VELTO will be notified that it needs to clean up the environment.\n"
    "    This might be a temporary problem and so this job will be rescheduled for another time.\n";
// The one scan outcome whose exit status is replaced: -182 goes in and -148 comes out.
const std::string EXTENSIONS_DISABLED =
    "   NOTE: VELTO has detected that your computer's processor supports hardware acceleration "
    "for\n"
    "    virtual machines but the hypervisor failed to successfully launch with this feature "
    "enabled.\n"
    "    This means that the hardware acceleration feature has been disabled in the computer's "
    "BIOS.\n"
    "    Please enable this feature in your computer's BIOS.\n"
    "    Intel calls it 'VT-x'\n"
    "    AMD calls it 'AMD-V'\n"
    "    More information can be found here: https://en.wikipedia.org/wiki/X86_virtualization\n"
    "    Error Code: ERR_CPU_VM_EXTENSIONS_DISABLED\n";
// Unlike the disabled case, the exit status stays the result passed in, here -182.
const std::string EXTENSIONS_UNSUPPORTED =
    "   NOTE: VirtualBox has reported an improperly configured virtual machine. It was configured "
    "to require\n"
    "    hardware acceleration for virtual machines, but your processor does not support the "
    "required feature.\n"
    "    Please report this issue to the project so that it can be addresssed.\n";
const std::string EXTENSIONS_IN_USE =
    "   NOTE: VirtualBox hypervisor reports that another hypervisor has locked the hardware "
    "acceleration\n"
    "    for virtual machines feature in exclusive mode.\n";
const std::string HOST_OUT_OF_MEMORY =
    "   NOTE: VirtualBox has failed to allocate enough memory to start the configured virtual "
    "machine.\n"
    "    This might be a temporary problem and so this job will be rescheduled for another time.\n";

// The arguments follow the order in which the classifier asks the scans. All four are bool, so a
// swapped pair would still compile and test another precedence.
START_FAILURE_SCANS scans(bool disabled, bool unsupported, bool in_use, bool out_of_memory) {
    START_FAILURE_SCANS s;
    s.extensions_disabled = disabled;
    s.extensions_unsupported = unsupported;
    s.extensions_in_use = in_use;
    s.host_out_of_memory = out_of_memory;
    return s;
}

const START_FAILURE_SCANS NONE = scans(false, false, false, false);
// With every flag set, a result row that stopped matching would fall through to the
// disabled-extensions outcome and fail its checks.
const START_FAILURE_SCANS ALL = scans(true, true, true, true);

// An unrecognised start failure: what run gives when the VM's process does
// not come up.
constexpr int START_TIMEOUT = -182;

}  // namespace

TEST(StartFailureTest, ClassifiesEveryRowFirstMatchWinning) {
    struct {
        const char* label;
        int result;
        START_FAILURE_SCANS scans;
        // A reference member may bind to the std::string() temporaries below because brace
        // initialisation of an aggregate extends their lifetime to that of cases. Giving the
        // struct a constructor would end that and leave the references dangling.
        const std::string& explanation;
        // An empty explanation does not imply dump_logs: the -178 row has neither, since it ends
        // in a retry.
        bool unrecoverable, skip_cleanup, dump_logs;
        const char* reason;
        int delay;
        int exit_status;  // checked for the unrecoverable rows
    } cases[] = {
        {"client gone", -1000, ALL, CLIENT_GONE, false, false, false, CLEAN_UP, DEFAULT_DELAY, 0},
        {"already running", -149, ALL, ALREADY_RUNNING, false, false, false, CLEAN_UP,
         DEFAULT_DELAY, 0},
        {"client too old", -178, ALL, std::string(), false, false, false,
         "Please upgrade VELTO to the latest version.", 86400, 0},
        {"service crashed", static_cast<int>(0x800706BAu), ALL, SERVICE_CRASHED, true, true, false,
         "", DEFAULT_DELAY, -148},
        // Linux's code for the same crash.
        {"service crashed, linux", static_cast<int>(0x800706BEu), ALL, SERVICE_CRASHED, true, true,
         false, "", DEFAULT_DELAY, -148},
        // A restore refused without a code is no crash of the service.
        {"refused without a code", -148, NONE, std::string(), true, false, true, "", DEFAULT_DELAY,
         -148},
        {"session locked", static_cast<int>(0x80BB0007u), ALL, SESSION_LOCK, false, false, false,
         CLEAN_UP, DEFAULT_DELAY, 0},
        {"extensions disabled", START_TIMEOUT, ALL, EXTENSIONS_DISABLED, true, false, false, "",
         DEFAULT_DELAY, -148},
        {"extensions unsupported", START_TIMEOUT, scans(false, true, true, true),
         EXTENSIONS_UNSUPPORTED, true, false, false, "", DEFAULT_DELAY, START_TIMEOUT},
        {"extensions in use", START_TIMEOUT, scans(false, false, true, true), EXTENSIONS_IN_USE,
         false, false, false, "Forign VM Hypervisor locked hardware acceleration features.", 86400,
         0},
        {"host out of memory", START_TIMEOUT, scans(false, false, false, true), HOST_OUT_OF_MEMORY,
         false, false, false, "VM Hypervisor was unable to allocate enough memory to start VM.",
         DEFAULT_DELAY, 0},
        {"anything else", START_TIMEOUT, NONE, std::string(), true, false, true, "", DEFAULT_DELAY,
         START_TIMEOUT},
        {"register only", -108, NONE, std::string(), true, false, true, "", DEFAULT_DELAY, -108},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message; the EXPECT checks let the remaining rows run after a
        // mismatch.
        SCOPED_TRACE(c.label);
        START_FAILURE_CLASS got = classify_start_failure(c.result, c.scans, DEFAULT_DELAY);
        EXPECT_EQ(got.explanation, c.explanation);
        EXPECT_EQ(got.unrecoverable, c.unrecoverable);
        EXPECT_EQ(got.skip_cleanup, c.skip_cleanup);
        EXPECT_EQ(got.dump_logs, c.dump_logs);
        // Each ending uses its own fields. A recoverable result still carries run's value in
        // exit_status (-1000 for the first row, where the table has 0), so comparing it there
        // would fail.
        if (c.unrecoverable) {
            EXPECT_EQ(got.exit_status, c.exit_status);
        } else {
            // got.reason is a std::string, so this compares characters, not pointers.
            EXPECT_EQ(got.reason, c.reason);
            EXPECT_EQ(got.delay, c.delay);
        }
    }
}
