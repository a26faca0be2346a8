// Reads arbitrary bytes as what VBoxManage prints about the installation:
// "--version", "list hostinfo", "list extpacks", and the labelled values of
// "list systemproperties" (Guest Additions image) and "list bridgedifs"
// (interface name).
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "controller/vbox_output.h"

namespace {

void check_version(const std::string& output) {
    std::string text = vbox_version_text(output);
    size_t prefix = strlen(VBOX_VERSION_PREFIX);
    if (text.compare(0, prefix, VBOX_VERSION_PREFIX) != 0 || text.back() != ')') __builtin_trap();
    if (text.find_first_of("\r\n") != std::string::npos) __builtin_trap();

    int v[3] = {0, 0, 0};
    if (!vbox_version_numbers(text, v[0], v[1], v[2])) {
        // No version: never newer than anything.
        if (vbox_version_newer(text, INT_MIN, INT_MIN, INT_MIN)) __builtin_trap();
        return;
    }
    // Strictly newer: never than itself, always than one release before.
    if (vbox_version_newer(text, v[0], v[1], v[2])) __builtin_trap();
    if (v[2] > INT_MIN && !vbox_version_newer(text, v[0], v[1], v[2] - 1)) __builtin_trap();
    if (v[0] < INT_MAX && vbox_version_newer(text, v[0] + 1, INT_MIN, INT_MIN)) __builtin_trap();
}

void check_host_info(const std::string& raw_output) {
    // As the runner hands it over: the start script's warnings taken off.
    std::string output = raw_output;
    VBOX_SCRIPT_WARNINGS warnings = strip_vbox_script_warnings(output);
    if (output.size() > raw_output.size()) __builtin_trap();
    if (raw_output.compare(raw_output.size() - output.size(), output.size(), output) != 0) {
        __builtin_trap();
    }
    if (warnings.driver && raw_output.find(warnings.driver) == std::string::npos) __builtin_trap();

    VBOX_HOST_INFO_CHECKS checks = vbox_host_info_checks(output, warnings);
    if (checks.empty != output.empty()) __builtin_trap();
    if (checks.empty && !checks.no_processor_count) __builtin_trap();
    if (checks.driver_warning != warnings.driver) __builtin_trap();
    if (checks.no_processor_count != (output.find("Processor count:") == std::string::npos)) {
        __builtin_trap();
    }
}

void check_extension_pack(const std::string& output) {
    if (vbox_extension_pack_listed(output) &&
        (output.find("VBoxVRDP") == std::string::npos ||
         output.find("VirtualBox Extension Pack") == std::string::npos)) {
        __builtin_trap();
    }
}

void check_labelled(const std::string& output, const char* label) {
    std::string value = "untouched";
    bool found = vbox_labelled_value(output, label, value);
    if (found != (output.find(label) != std::string::npos)) __builtin_trap();
    if (!found) {
        if (value != "untouched") __builtin_trap();
        return;
    }
    // One line's text, stripped, taken from the output itself.
    if (value.find('\n') != std::string::npos) __builtin_trap();
    if (output.find(value) == std::string::npos) __builtin_trap();
    if (!value.empty() && (isspace(static_cast<unsigned char>(value.front())) ||
                           isspace(static_cast<unsigned char>(value.back())))) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string output(reinterpret_cast<const char*>(data), size);
    check_version(output);
    check_host_info(output);
    check_extension_pack(output);
    check_labelled(output, "Default Guest Additions ISO:");
    check_labelled(output, "Name:");
    return 0;
}
