// VBox.log writing and the power-up failure texts.
#include "vm_log.h"

#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

std::string vm_log_stamp(double secs) {
    // Written as a negated test so that NaN, which fails every comparison, also becomes 0 instead
    // of reaching the integer conversion below.
    if (!(secs > 0)) secs = 0;
    // Floor cuts where printf would round: 59.9999999 becomes 59999999 microseconds and prints as
    // 00:00:59.999999, not as a full minute.
    long long us = (long long)std::floor(secs * 1e6);
    long long s = us / 1000000;
    char buf[64];
    // Hours are not wrapped and %02lld is a minimum width, so 360001 seconds gives
    // 100:00:01.000000. For 3723.5, s is 3723: 3723 / 3600 = 1, 62 % 60 = 2 and 3723 % 60 = 3,
    // hence 01:02:03.500000.
    snprintf(buf, sizeof(buf), "%02lld:%02lld:%02lld.%06lld", s / 3600, (s / 60) % 60, s % 60,
             us % 1000000);
    return buf;
}

void rotate_vm_logs(const std::string& logs_dir) {
    std::string base = logs_dir + "/VBox.log";
    // Works from the oldest file down, so each target name has been vacated before it is needed.
    // Going upwards would move VBox.log over VBox.log.1 before that one was saved. The first
    // rename replaces an existing .3, which is how the oldest run drops out.
    for (int i = 2; i >= 0; i--) {
        std::string from = i == 0 ? base : base + "." + std::to_string(i);
        std::string to = base + "." + std::to_string(i + 1);
        rename(from.c_str(), to.c_str());  // a missing one is simply skipped
    }
}

// "7.0.14r161095" -> "7.0.14 r161095"; a version without revision stays as it is.
static std::string version_with_revision(const std::string& v) {
    size_t r = v.find('r');
    if (r == std::string::npos) return v;
    return v.substr(0, r) + " " + v.substr(r);
}

// The release-log line must stay first, because VM_LOG::header picks out index 0 as the one that
// may go unstamped. With a pid there are 15 lines, without one 14.
std::vector<std::string> vm_log_header_lines(const VM_LOG_HEADER& h, bool restoring) {
    std::vector<std::string> out;
    out.push_back("VirtualBox VM " + version_with_revision(h.version) +
                  " linux.amd64 (Jan  1 2024 00:00:00) release log");
    out.push_back("Log opened " + h.opened_utc);
    out.push_back("Build Type: release");
    out.push_back("OS Product: Linux");
    out.push_back("OS Release: " + h.os_release);
    out.push_back("OS Version: " + h.os_version);
    out.push_back("DMI Product Name: vbox-sim");
    out.push_back("DMI Product Version: 1.0");
    char ram[160];
    // The GB figures divide the MB count by 1024.0, so 16384 MB reads as 16.0GB.
    snprintf(ram, sizeof(ram), "Host RAM: %lldMB (%.1fGB) total, %lldMB (%.1fGB) available",
             h.ram_total_mb, h.ram_total_mb / 1024.0, h.ram_avail_mb, h.ram_avail_mb / 1024.0);
    out.push_back(ram);
    out.push_back("Executable: " + h.executable);
    if (h.pid > 0) out.push_back("Process ID: " + std::to_string(h.pid));
    out.push_back("Package type: LINUX_64BITS_GENERIC");
    out.push_back("Installed Extension Packs:");
    out.push_back(h.extpack.empty() ? "  None installed!" : "  " + h.extpack);
    out.push_back(console_state_line(restoring ? "Restoring" : "Starting"));
    return out;
}

static std::string utc_now_text() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tm;
    gmtime_r(&tv.tv_sec, &tm);
    char buf[64];
    // gettimeofday gives microseconds; the literal 000 after them fills the fraction up to nine
    // digits. tm_year counts from 1900 and tm_mon from 0, hence the additions.
    snprintf(buf, sizeof(buf), "%04d-%02d-%02dT%02d:%02d:%02d.%06ld000Z", tm.tm_year + 1900,
             tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, (long)tv.tv_usec);
    return buf;
}

// Nothing here fails as a whole: if uname or sysinfo returns an error, the OS strings stay empty
// or the RAM figures stay 0, and the header is still written.
VM_LOG_HEADER host_vm_log_header(const SIM_FAULTS& faults, const std::string& executable, int pid) {
    VM_LOG_HEADER h;
    h.version = faults.version;
    h.stamp_first_line = faults.version_at_least(7, 0);
    h.executable = executable;
    h.pid = faults.no_pid_line ? 0 : pid;
    struct utsname u;
    if (uname(&u) == 0) {
        h.os_release = u.release;
        h.os_version = u.version;
    }
    struct sysinfo si;
    if (sysinfo(&si) == 0) {
        // sysinfo counts memory in blocks of mem_unit bytes. Multiplying as double keeps the
        // product from wrapping where unsigned long has 32 bits.
        h.ram_total_mb = (long long)((double)si.totalram * si.mem_unit / (1024 * 1024));
        h.ram_avail_mb = (long long)((double)si.freeram * si.mem_unit / (1024 * 1024));
    }
    h.opened_utc = utc_now_text();
    if (!faults.no_extpack) {
        // From 7.1 the pack lost "VM" from its name; from 7.2.6 the VRDE
        // module is no longer named.
        std::string name = faults.version_at_least(7, 1) ? "Oracle VirtualBox Extension Pack"
                                                         : "Oracle VM VirtualBox Extension Pack";
        std::string vrde = faults.version_at_least(7, 2, 6) ? "" : "VBoxVRDP";
        h.extpack = name + " (Version: " + version_with_revision(faults.version) +
                    "; VRDE Module: " + vrde + ")";
    }
    return h;
}

// Setting the wall clock does not move this value, so differences between two readings are sound
// durations. A single reading says nothing about the date.
double monotonic_seconds() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// start_monotonic must be a monotonic_seconds() reading, since line() subtracts it from later
// ones. Rotation has to come before fopen, whose "w" would empty the previous run's log. The
// result of mkdir is ignored because the folder usually exists; if it could not be made, fopen
// fails and gives the -1. The "e" closes the descriptor on exec.
int VM_LOG::open(const std::string& vm_folder, double start_monotonic) {
    close();
    t0 = start_monotonic;
    std::string logs = vm_folder + "/Logs";
    mkdir(logs.c_str(), 0755);
    rotate_vm_logs(logs);
    f = fopen((logs + "/VBox.log").c_str(), "we");
    return f ? 0 : -1;
}

// Without an open file the line is dropped, so power_up can ignore a failed open and the VM runs
// on without a log.
void VM_LOG::line(const std::string& text) {
    if (!f) return;
    fprintf(f, "%s %s\n", vm_log_stamp(monotonic_seconds() - t0).c_str(), text.c_str());
    fflush(f);
}

void VM_LOG::header(const VM_LOG_HEADER& h, bool restoring) {
    std::vector<std::string> lines = vm_log_header_lines(h, restoring);
    for (size_t i = 0; i < lines.size(); i++) {
        // This branch writes past line() and its null check, so it tests f itself; with no file
        // the text goes to line(), which drops it.
        if (i == 0 && !h.stamp_first_line && f) {
            fprintf(f, "%s\n", lines[i].c_str());
            fflush(f);
        } else {
            line(lines[i]);
        }
    }
}

// Clearing f makes a second call harmless, which matters because the destructor and open() both
// call this, often after an explicit close.
void VM_LOG::close() {
    if (f) fclose(f);
    f = nullptr;
}

// The texts are VirtualBox's own (VBoxManage, VBox.log and dialog captures,
// and the messages its source gives each code). VT-x switched off in the
// firmware has one code before 5.0 and three from 5.0 on.
enum FAILURE_INDEX {
    SVM_DISABLED,
    VMX_NO_VMX,
    VMX_IN_ROOT_MODE,
    NO_MEMORY,
    VMX_ALL_DISABLED,
    VMX_DISABLED,
    VMX_LOCKING_FAILED,
    VMX_VMXON_DISABLED,
    VMX_LOCKED_OR_DISABLED,
    NO_LOW_MEMORY,
};
// Subscripted by FAILURE_INDEX, so both lists must keep the same order and a new entry goes at the
// same place in each. The detail number does not identify an entry (-4028 and -4013 each occur
// twice); the vrc does.
static const POWER_UP_FAILURE FAILURES[] = {
    {"VERR_SVM_DISABLED",
     -4056,
     {"AMD-V is disabled in the BIOS (or by the host OS) (VERR_SVM_DISABLED)", nullptr}},
    {"VERR_VMX_NO_VMX", -4009, {"VT-x is not available (VERR_VMX_NO_VMX)", nullptr}},
    {"VERR_VMX_IN_VMX_ROOT_MODE",
     -4011,
     {"VT-x is being used by another hypervisor (VERR_VMX_IN_VMX_ROOT_MODE).",
      "VirtualBox can't operate in VMX root mode. Please disable the KVM kernel extension, "
      "recompile your kernel and reboot (VERR_VMX_IN_VMX_ROOT_MODE)"}},
    {"VERR_NO_MEMORY", -8, {"Failed to allocate memory for the guest (VERR_NO_MEMORY)", nullptr}},
    {"VERR_VMX_MSR_ALL_VMX_DISABLED",
     -4028,
     {"VT-x is disabled in the BIOS for all CPU modes (VERR_VMX_MSR_ALL_VMX_DISABLED)", nullptr}},
    {"VERR_VMX_MSR_VMX_DISABLED",
     -4029,
     {"VT-x is disabled in the BIOS (VERR_VMX_MSR_VMX_DISABLED)", nullptr}},
    {"VERR_VMX_MSR_LOCKING_FAILED",
     -4013,
     {"Failed to enable and lock VT-x features (VERR_VMX_MSR_LOCKING_FAILED)", nullptr}},
    {"VERR_VMX_MSR_VMXON_DISABLED",
     -4028,
     {"VT-x is disabled in the BIOS. (VERR_VMX_MSR_VMXON_DISABLED)", nullptr}},
    {"VERR_VMX_MSR_LOCKED_OR_DISABLED",
     -4013,
     {"VT-x features locked or unavailable in MSR. (VERR_VMX_MSR_LOCKED_OR_DISABLED)", nullptr}},
    // Its detail number is not known from a capture; nothing reads it.
    {"VERR_NO_LOW_MEMORY",
     -8,
     {"Out of memory condition when allocating memory with low physical backing. "
      "(VERR_NO_LOW_MEMORY)",
      nullptr}},
};

// An empty or unknown kind gives null, meaning no failure. Before 5.0 "disabled" and
// "disabled-vmx" share one entry: 4.3.40 gives VMX_VMXON_DISABLED for both, while 6.1.50 tells
// them apart.
static const POWER_UP_FAILURE* hwvirt_failure(const SIM_FAULTS& faults) {
    const std::string& kind = faults.hwvirt;
    bool new_names = faults.version_at_least(5, 0);
    if (kind == "disabled") return &FAILURES[new_names ? VMX_ALL_DISABLED : VMX_VMXON_DISABLED];
    if (kind == "disabled-vmx") return &FAILURES[new_names ? VMX_DISABLED : VMX_VMXON_DISABLED];
    if (kind == "disabled-lock") {
        return &FAILURES[new_names ? VMX_LOCKING_FAILED : VMX_LOCKED_OR_DISABLED];
    }
    if (kind == "disabled-amd") return &FAILURES[SVM_DISABLED];
    if (kind == "unsupported") return &FAILURES[VMX_NO_VMX];
    if (kind == "in-use") return &FAILURES[VMX_IN_ROOT_MODE];
    return nullptr;
}

// The virtualization fault wins when both are set. Only a host_oom_at of exactly 0 fails the
// power-up; load_script turns a positive one into a guest action for later.
const POWER_UP_FAILURE* power_up_failure(const SIM_FAULTS& faults) {
    if (const POWER_UP_FAILURE* f = hwvirt_failure(faults)) return f;
    if (faults.host_oom_at == 0) {
        return &FAILURES[faults.version_at_least(7, 0) ? NO_LOW_MEMORY : NO_MEMORY];
    }
    return nullptr;
}

// Null for a status that is not in the table, the empty string included, so the result must be
// checked before use.
const POWER_UP_FAILURE* power_up_failure_by_vrc(const std::string& vrc) {
    for (const POWER_UP_FAILURE& f : FAILURES) {
        if (vrc == f.vrc) return &f;
    }
    return nullptr;
}

std::vector<std::string> power_up_failure_lines(const POWER_UP_FAILURE& f,
                                                const SIM_FAULTS& faults) {
    std::string text = f.messages[0];
    // The second text follows a newline inside aText. The caller still gets three elements, but
    // the first then spans two lines in the log, and the second of these has no stamp because
    // line() stamps once per call.
    if (f.messages[1]) text += std::string("\n") + f.messages[1];
    std::vector<std::string> out;
    out.push_back(
        "ERROR [COM]: aRC=NS_ERROR_FAILURE (0x80004005) "
        "aIID={872da645-4a9b-1727-bee2-5585105b9eed} aComponent={ConsoleWrap} aText={" +
        text + "}, preserve=false aResultDetail=" + std::to_string(f.result_detail));
    out.push_back(console_state_line("PoweredOff"));
    // The capital 0X differs from the 0x in the ERROR [COM] line. The tests compare both
    // literally, so the two spellings must stay distinct.
    out.push_back(std::string("Power up failed (vrc=") + f.vrc + ", " +
                  (faults.version_at_least(7, 0) ? "hrc" : "rc") +
                  "=NS_ERROR_FAILURE (0X80004005))");
    return out;
}

// Both names go in as given, with no check against SIM_STATE; neither may be null.
std::string vm_state_change_line(const char* from, const char* to) {
    return std::string("Changing the VM state from '") + from + "' to '" + to + "'";
}

std::string console_state_line(const char* name) {
    return std::string("Console: Machine state changed to '") + name + "'";
}
