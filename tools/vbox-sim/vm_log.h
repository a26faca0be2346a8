// The VM process's log, <vm folder>/Logs/VBox.log, written as VirtualBox's
// VM process writes it: every line starts with the time since the process
// started, "HH:MM:SS.ffffff ", then the text. Each start rotates the
// previous logs (VBox.log -> VBox.log.1 -> .2 -> .3), so a reader never
// takes an old run's "Process ID:" line for the new one.
//
// The texts of the power-up failures live here too, because both the VM
// process (the VBox.log lines) and startvm (the error it prints) use them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "faults.h"

// "HH:MM:SS.ffffff" of secs (cut to microseconds; negative counts as 0).
std::string vm_log_stamp(double secs);

// Moves VBox.log.2 to .3, .1 to .2 and VBox.log to .1 in the Logs folder
// (the oldest is dropped). Missing files are skipped.
void rotate_vm_logs(const std::string& logs_dir);

struct VM_LOG_HEADER {
    std::string version;     // what --version prints: "7.0.14r161095"
    bool stamp_first_line;   // 7.x stamps the release-log line; older ones do not
    std::string executable;  // the VM process's program path
    int pid = 0;             // 0: no "Process ID:" line (the no-pid-line fault)
    std::string extpack;     // extension-pack line; "" prints "  None installed!"
    std::string os_release;  // uname
    std::string os_version;
    long long ram_total_mb = 0;
    long long ram_avail_mb = 0;
    std::string opened_utc;  // "2026-07-07T18:51:03.220410000Z"
};

// The header lines without their time stamps, in the order VirtualBox
// writes them, ending with "Console: Machine state changed to 'Starting'"
// (or 'Restoring' when restoring a saved state).
std::vector<std::string> vm_log_header_lines(const VM_LOG_HEADER& h, bool restoring);

// The host's header values: uname, RAM from sysinfo, the UTC time now, and
// the extension pack the version ships (none with the no-extpack fault).
VM_LOG_HEADER host_vm_log_header(const SIM_FAULTS& faults, const std::string& executable, int pid);

struct VM_LOG {
    FILE* f = nullptr;
    double t0 = 0;  // monotonic seconds at the process start

    // Rotates the old logs, creates Logs/ and opens a fresh VBox.log.
    // 0, or -1 when it cannot be created.
    int open(const std::string& vm_folder, double start_monotonic);
    // One stamped line, flushed at once so a reader sees it whole.
    void line(const std::string& text);
    // Writes the release-log header (its first line unstamped before 7.0).
    void header(const VM_LOG_HEADER& h, bool restoring);
    void close();
    ~VM_LOG() { close(); }
};

// Seconds of CLOCK_MONOTONIC.
double monotonic_seconds();

// A failure of the VM's power-up, as VBox.log records it and startvm reports it.
struct POWER_UP_FAILURE {
    const char* vrc;          // "VERR_VMX_NO_VMX"
    int result_detail;        // aResultDetail of the ERROR [COM] line
    const char* messages[2];  // the error text(s); the second may be null
};

// The failure the host's faults impose on every power-up (hwvirt disabled,
// unsupported or in use; host out of memory at start), or null. The code
// follows the version: VT-x off in the firmware is VERR_VMX_MSR_VMXON_DISABLED
// before 5.0 and VERR_VMX_MSR_ALL_VMX_DISABLED (or its two siblings) from 5.0;
// memory refused at start is VERR_NO_MEMORY before 7.0, VERR_NO_LOW_MEMORY from.
const POWER_UP_FAILURE* power_up_failure(const SIM_FAULTS& faults);
// The same by its status code, for startvm reading the VM process's report.
const POWER_UP_FAILURE* power_up_failure_by_vrc(const std::string& vrc);

// The VBox.log lines of a failed power-up (8c): the ERROR [COM] line, the
// state change to PoweredOff and "Power up failed (vrc=..., rc=...)", whose
// rc= is hrc= from 7.0.
std::vector<std::string> power_up_failure_lines(const POWER_UP_FAILURE& f,
                                                const SIM_FAULTS& faults);

// The "Changing the VM state from 'A' to 'B'" line.
std::string vm_state_change_line(const char* from, const char* to);
// "Console: Machine state changed to '<Name>'".
std::string console_state_line(const char* name);
