// Whether the VM may use the host's hardware virtualization (VT-x/AMD-V).
// The rules look only at what the client reports about the host and itself
// and at the job's guest, so they are a pure function of those values; VM
// creation logs the lines and applies the decision.
#pragma once

#include <string>
#include <vector>

// The client version from which the client reports a failed acceleration
// (vm_extensions_disabled); older clients get a fallback rule instead.
constexpr int HWACCEL_CLIENT_MAJOR = 7;
constexpr int HWACCEL_CLIENT_MINOR = 2;
constexpr int HWACCEL_CLIENT_RELEASE = 16;

struct HARDWARE_ACCELERATION_INPUT {
    std::string p_features;  // the host's processor features, lower case
    int client_major = 0;    // the client's version
    int client_minor = 0;
    int client_release = 0;
    bool vm_extensions_disabled = false;  // the client saw acceleration fail before
    std::string vm_cpu_count;             // the VM's processor count as text
    std::string os_name;                  // the guest OS type; "_64" marks a 64-bit guest
};

struct HARDWARE_ACCELERATION_DECISION {
    bool disable = false;  // acceleration is to be turned off
    // A 64-bit guest cannot run without acceleration: creation fails with
    // -178 (ERR_INVALID_PARAM) before any storage is added.
    bool invalid_configuration = false;
    std::vector<std::string> log_lines;  // to be logged in this order
    // "--hwvirtex off" is to be run.
    bool turn_off() const { return disable && !invalid_configuration; }
};

HARDWARE_ACCELERATION_DECISION hardware_acceleration_decision(
    const HARDWARE_ACCELERATION_INPUT& input);
