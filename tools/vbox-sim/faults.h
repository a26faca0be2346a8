// Fault injection and host settings, read from the rules file
// ($VBOX_SIM_FAULTS when set, else vbox-sim-faults.txt in the home) at every
// invocation. A missing file means a healthy 7.0 host and no faults.
//
// Format: one directive per line; blank lines and lines whose first
// non-blank character is '#' are ignored; words are separated by blanks.
// A bad line makes every invocation fail with a message naming the line.
//
// Host settings:
//   version <text>                 what --version prints, e.g. 4.3.12r93733;
//                                  version-dependent texts follow its numbers
//   hostinfo kernel-module-warning the vboxdrv warning before the output of
//                                  every command, --version included; startvm
//                                  fails (the VM process ends at once)
//   hostinfo device-missing-warning         the same with "The character
//   hostinfo device-missing-warning-debian  device /dev/vboxdrv does not
//                                  exist." in Oracle's 7.x wording or in
//                                  Debian's and Ubuntu's
//   hostinfo not-compiled-warning  the same with "The compilation of the
//                                  vboxdrv.ko kernel module failed ..."
//   hostinfo user-name-warning     "Unable to detect effective user name."
//                                  before every output; nothing else changes
//   (From 7.0.16 the LOGNAME/USER warning comes before every output whenever
//   LOGNAME or USER is empty or not the effective user's name, as the real
//   script does; no setting is needed.)
//   hostinfo empty                 list hostinfo prints nothing
//   extpacks none                  list extpacks shows no extension pack
//   guest-additions none           "Default Guest Additions ISO:" is empty
//   bridgedifs none                list bridgedifs prints nothing
// VM faults (for every VM of the home; <seconds> of guest run time):
//   vm hwvirt <kind> [after-start] startvm fails as on such a host, kind
//                                  one of: disabled (VT-x off in the
//                                  firmware: VERR_VMX_MSR_VMXON_DISABLED
//                                  before 5.0, VERR_VMX_MSR_ALL_VMX_DISABLED
//                                  from 5.0), disabled-vmx (from 5.0
//                                  VERR_VMX_MSR_VMX_DISABLED), disabled-lock
//                                  (VERR_VMX_MSR_LOCKED_OR_DISABLED before
//                                  5.0, VERR_VMX_MSR_LOCKING_FAILED from),
//                                  disabled-amd (VERR_SVM_DISABLED),
//                                  unsupported (VERR_VMX_NO_VMX), in-use
//                                  (VERR_VMX_IN_VMX_ROOT_MODE); with
//                                  after-start, startvm succeeds (as a
//                                  headless start of older versions did), the
//                                  VM reads running with the failure in
//                                  VBox.log for 2.5 s, then powers off
//   vm host-oom-at <seconds> [aborts-after <seconds>]
//                                  the host runs out of memory (0 = at start:
//                                  VERR_NO_MEMORY, from 7.0 VERR_NO_LOW_MEMORY;
//                                  later: before 7.0 the VM reads running
//                                  with VERR_NO_MEMORY and HostMemoryLow in
//                                  VBox.log for 2.5 s, or aborts-after's
//                                  seconds (0: in the same moment), then
//                                  aborts; from 7.0 VERR_NO_PAGE_MEMORY and a
//                                  guru meditation)
//   vm no-pid-line                 VBox.log never gets its Process ID line
//   vm abort-at <seconds>          the VM process dies (state aborted)
//   vm guru-at <seconds>           the guest meets a guru meditation
//   vm never-leaves-saving         savestate stays in "saving"
// Command rules:
//   on <subcommand|*> [match "<text>"] [times <N>] do <action>
// <subcommand> is the first argument after -q ("--version" for the
// version); "*" is any. match: "<text>" must be a substring of all the
// arguments after -q joined by single blanks (in the quotes, \" is a quote
// and \\ a backslash). times N: the rule fires on the next N matching
// calls only (its count is kept in vbox-sim-fault-counts in the home, under
// the lock, keyed by the rule's line and text; delete the file to reset).
// Without times it fires on every matching call. The rules are tried in file
// order and the first one that matches (and has calls left) fires; at most
// one fires per call. Actions:
//   error <CODE_NAME> <0xcode> <message text>   a COM error block with that
//                 message, Details code and a Context line of the subcommand
//   rpc-unavailable   "Code RPC_S_SERVER_UNAVAILABLE (0x800706BA) - The RPC
//                 server is unavailable. (extended info not available)"
//   service-not-registered  Linux's "Failed to create the VirtualBox object!",
//                 "Code NS_ERROR_FACTORY_NOT_REGISTERED (0x80040154) - Class not
//                 registered ..." and "Most likely, the VirtualBox COM server is
//                 not running or failed to start."
//   call-failed       "Code NS_ERROR_CALL_FAILED (0x800706BE) - Call to remote
//                 object failed (extended info not available)" and a Context line
//   fail-no-code <text>  "VBoxManage: error: <text>", no code, exit 1, nothing
//                 done (as "Machine 'x' is not currently running.")
//   hang <seconds>    waits (without holding the lock), then goes on normally
//   silent            prints nothing, does nothing, exit 0
//   garbage           prints random-looking bytes without "(0x", exit 0
//   endless           prints lines without "(0x" for ever, until killed or
//                 its reader goes away (a broken installation)
//   no-vmstate        showvminfo leaves out its VMState line
//   kill-caller       carries out the command, then kills the program that
//                 ran VBoxManage (its parent) with SIGKILL before it can read
//                 the answer, as a power cut in that moment would
// Example:
//   version 4.3.12r93733
//   on controlvm match "pause" times 2 do error VBOX_E_INVALID_OBJECT_STATE 0x80bb0007 The machine
//   'x' is already locked for a session (or being unlocked)
#pragma once

#include <string>
#include <vector>

#include "sim_home.h"

// One command rule: "on <subcommand> [match <text>] [times <N>] do <action> [args]".
struct FAULT_RULE {
    int line = 0;            // its line in the file: with text, the key of its counter
    std::string text;        // the whole line
    std::string subcommand;  // "showvminfo", "controlvm", ... or "*"
    std::string match;       // a text the joined arguments must contain ("" = any)
    int times = -1;          // fires on the next N matching calls; -1 = always
    std::string action;      // error, rpc-unavailable, fail-no-code, hang, silent, ...
    std::string code_name;   // error: "VBOX_E_INVALID_OBJECT_STATE"
    unsigned code = 0;       // error: 0x80bb0007
    std::string message;     // error, fail-no-code: the message text
    double seconds = 0;      // hang
};

struct SIM_FAULTS {
    // Host settings.
    std::string version = "7.0.14r161095";  // what --version prints
    bool empty_hostinfo = false;            // list hostinfo prints nothing
    bool no_extpack = false;                // list extpacks shows none
    bool no_guest_additions = false;        // no Default Guest Additions ISO
    bool no_bridged = false;                // list bridgedifs shows none

    // The start script's driver warning before any output: "",
    // "kernel-module", "device-missing", "device-missing-debian" or
    // "not-compiled". With any of them no VM starts.
    std::string driver_warning;
    bool user_name_warning = false;  // "Unable to detect effective user name."

    // VM start and run faults, for every VM of the home.
    std::string hwvirt;                       // "", or a kind of "vm hwvirt" (see above)
    bool hwvirt_after_start = false;          // the failure comes after startvm returned
    double hwvirt_after_start_seconds = 2.5;  // how long the VM then reads running
    double host_oom_at = -1;                  // guest seconds; 0 = at start; -1 = never
    double host_oom_abort_seconds = 2.5;      // before 7.0: running that long, then aborted
    bool no_pid_line = false;                 // VBox.log never gets its Process ID line
    double abort_at = -1;                     // guest seconds at which the VM aborts
    double guru_at = -1;                      // ... meets a guru meditation
    bool never_leaves_saving = false;         // savestate hangs in "saving"

    std::vector<FAULT_RULE> rules;

    // A missing file means no faults. 0, or -1 with a message on stderr
    // for a bad line.
    // With quiet nothing is printed.
    int load(const SIM_HOME& home, bool quiet = false);
    // The same from a text; `source` names it in messages.
    int parse(const std::string& text, const std::string& source, bool quiet = false);

    // The major, minor and build numbers of `version`.
    int version_major() const;
    int version_minor() const;
    int version_build() const;
    bool version_at_least(int major, int minor, int build = 0) const;
    bool vms_cannot_start() const { return !driver_warning.empty(); }
};

// What a matching rule does to an invocation.
struct FAULT_EFFECT {
    bool handled = false;  // the rule printed the whole output: exit with exit_code
    int exit_code = 0;
    bool omit_vmstate = false;  // showvminfo: leave out the VMState line
    double hang_seconds = 0;    // the caller waits this long (lock released) first
    bool kill_caller = false;   // the parent is killed once the command is done
    bool endless = false;       // the caller prints without end (lock released) instead
};

// A broken installation that never stops printing: lines without "(0x"
// until the reader goes away (SIGPIPE, or a failed write) or the process is
// killed.
[[noreturn]] void print_endlessly();

// Checks the rules against the invocation (subcommand and joined arguments),
// counts the one that fires (the counters live in the home, updated under
// the caller's lock) and carries out error, the service failures,
// fail-no-code, silent and garbage; hang, endless, no-vmstate and kill-caller are
// left to the caller through the effect.
// args are the arguments after -q, the subcommand first.
FAULT_EFFECT apply_fault_rules(const SIM_HOME& home, const SIM_FAULTS& faults,
                               const std::vector<std::string>& args);
