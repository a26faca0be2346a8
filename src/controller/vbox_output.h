// Readers of what VBoxManage prints about the installation and the VM's
// counters. Each takes the captured text and returns what the controller
// needs; fetching the text is the controller's business (vbox_vm_*.cc), so
// these are tested straight on the real tool's transcripts. All are pure and
// thread-safe.
#pragma once

#include <string>

#include "controller/vbox_script_warnings.h"

// What version_text starts with; the tool's version output follows it.
constexpr const char* VBOX_VERSION_PREFIX = "VirtualBox VboxManage Interface (Version: ";

// "VirtualBox VboxManage Interface (Version: <output>)", the output of
// "--version" with every CR and LF removed wherever it stands.
std::string vbox_version_text(const std::string& version_output);

// The three numbers at the start of the version after VBOX_VERSION_PREFIX,
// read as "%d.%d.%d" (a number beyond an int is held at INT_MAX or INT_MIN).
// False, numbers untouched, when the text does not start with the prefix or
// fewer than three numbers are read.
bool vbox_version_numbers(const std::string& version_text, int& major, int& minor, int& release);

// Whether version_text names a version strictly newer than
// major.minor.release; false when it holds no readable version.
bool vbox_version_newer(const std::string& version_text, int major, int minor, int release);

// The three independent checks of "list hostinfo": its output with the
// start script's warnings taken off, and those warnings.
struct VBOX_HOST_INFO_CHECKS {
    bool empty = false;               // nothing at all: the service did not answer
    bool no_processor_count = false;  // no "Processor count:" line
    // The first line of the script's warning that no VM can start here (the
    // kernel driver is missing), or null.
    const char* driver_warning = nullptr;
};
VBOX_HOST_INFO_CHECKS vbox_host_info_checks(const std::string& hostinfo_output,
                                            const VBOX_SCRIPT_WARNINGS& warnings);

// "list extpacks" output shows Oracle's extension pack with its remote
// desktop module: "VBoxVRDP" together with the pack's name, which is
// "Oracle VM VirtualBox Extension Pack" before 7.1 and
// "Oracle VirtualBox Extension Pack" from 7.1 on.
bool vbox_extension_pack_listed(const std::string& extpacks_output);

// The value after the first occurrence of label (e.g. "Name:") up to the next
// line feed or the end, stripped of white space. False, value untouched, when
// the label does not occur; true with a possibly empty value otherwise.
bool vbox_labelled_value(const std::string& output, const char* label, std::string& value);

// The sum of every counter in "debugvm statistics" output: each c="…"
// attribute's text up to the next quote, read as a floating-point number
// (strtod). Text that is not a number, and a value that no 64-bit counter
// holds (negative, infinite, NaN, above 2^64), adds 0. 0 when there is
// none; never negative, infinite or NaN.
double vbox_counter_sum(const std::string& statistics_output);
