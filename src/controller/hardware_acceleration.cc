/*
 * Runs the two host rules, then one of two client rules chosen by version; each hit adds its
 * reason and sets disable. No hit stops the search, so several reasons can be logged, in rule
 * order. Only if something hit does the guest type pick the closing line.
 */
#include "controller/hardware_acceleration.h"

#include "controller/client_version.h"

namespace {

// A plain, case-sensitive substring test: "svm_lock" also counts as "svm".
bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

HARDWARE_ACCELERATION_DECISION hardware_acceleration_decision(
    const HARDWARE_ACCELERATION_INPUT& in) {
    HARDWARE_ACCELERATION_DECISION d;
    auto off = [&d](const char* line) {
        d.log_lines.push_back(line);
        d.disable = true;
    };

    if (!contains(in.p_features, "vmx") && !contains(in.p_features, "svm")) {
        off("Hardware acceleration CPU extensions not detected. Disabling VirtualBox hardware "
            "acceleration support.");
    }
    // Nested virtualization is too unreliable to depend on.
    if (contains(in.p_features, "hypervisor")) {
        off("Running under Hypervisor. Disabling VirtualBox hardware acceleration support.");
    }
    // The comparison is strict, so 7.2.17 takes this branch while 7.2.16 itself falls to the
    // one-CPU rule.
    if (version_newer_than(in.client_major, in.client_minor, in.client_release,
                           HWACCEL_CLIENT_MAJOR, HWACCEL_CLIENT_MINOR, HWACCEL_CLIENT_RELEASE)) {
        if (in.vm_extensions_disabled) {
            off("Hardware acceleration failed with previous execution. Disabling VirtualBox "
                "hardware acceleration support.");
        }
    } else if (in.vm_cpu_count == "1") {
        // An older client cannot say that acceleration failed; a one-CPU job
        // is taken as the sign of a configuration meant to run without it.
        off("Legacy fallback configuration detected. Disabling VirtualBox hardware acceleration "
            "support.");
        // Pushed directly, as this is advice and not a further reason; off() has already set
        // disable.
        d.log_lines.push_back(
            "NOTE: Upgrading to VELTO 7.2.16 or better may re-enable hardware "
            "acceleration.");
    }

    if (!d.disable) return d;
    if (contains(in.os_name, "_64")) {
        // For "Ubuntu_64" both flags end up true, so turn_off() gives false and the caller must
        // look at invalid_configuration.
        d.invalid_configuration = true;
        d.log_lines.push_back(
            "ERROR: Invalid configuration.  VM type requires acceleration but "
            "the current configuration cannot support it.");
    } else {
        d.log_lines.push_back("Disabling hardware acceleration support for virtualization.");
    }
    return d;
}
