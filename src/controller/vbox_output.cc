/*
 * Pulls single facts out of captured VBoxManage text by searching for fixed labels, without
 * parsing the formats as a whole. A version takes two steps: vbox_version_text wraps the raw
 * output, and vbox_version_newer reads the wrapped text back through vbox_version_numbers. A
 * missing label, version or counter comes back as a plain result such as false or 0, not as an
 * error.
 */
#include "controller/vbox_output.h"

#include <cstdlib>
#include <cstring>

#include "lib/text/decimal_text.h"
#include "lib/text/strings.h"

namespace {

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

std::string vbox_version_text(const std::string& version_output) {
    std::string cleaned;
    cleaned.reserve(version_output.size());
    for (char c : version_output) {
        if (c != '\r' && c != '\n') cleaned += c;
    }
    return VBOX_VERSION_PREFIX + cleaned + ")";
}

bool vbox_version_numbers(const std::string& version_text, int& major, int& minor, int& release) {
    size_t prefix_length = strlen(VBOX_VERSION_PREFIX);
    if (version_text.compare(0, prefix_length, VBOX_VERSION_PREFIX) != 0) return false;
    // "%d.%d.%d", without sscanf's undefined result for a number too large.
    const char* p = version_text.c_str() + prefix_length;
    // Filled first and copied out only after the third number, so "4.3" leaves the caller's values
    // alone.
    int numbers[3];
    for (int i = 0; i < 3; i++) {
        // For "4.3" the third round meets the terminating zero, which is no dot, and returns
        // before anything past the end is read.
        if (i > 0 && *p++ != '.') return false;
        if (!scan_decimal_int(p, numbers[i])) return false;
    }
    major = numbers[0];
    minor = numbers[1];
    release = numbers[2];
    return true;
}

bool vbox_version_newer(const std::string& version_text, int major, int minor, int release) {
    int have[3];
    if (!vbox_version_numbers(version_text, have[0], have[1], have[2])) return false;
    const int want[3] = {major, minor, release};
    for (int i = 0; i < 3; i++) {
        // The first part that differs decides: 4.3.12 against 4.2.0 ends at 3 > 2, and the 12 is
        // not looked at.
        if (have[i] != want[i]) return have[i] > want[i];
    }
    return false;
}

VBOX_HOST_INFO_CHECKS vbox_host_info_checks(const std::string& hostinfo_output,
                                            const VBOX_SCRIPT_WARNINGS& warnings) {
    VBOX_HOST_INFO_CHECKS checks;
    checks.empty = hostinfo_output.empty();
    checks.no_processor_count = !contains(hostinfo_output, "Processor count:");
    // Copies the pointer, not the text, so the text must outlive the result.
    checks.driver_warning = warnings.driver;
    return checks;
}

bool vbox_extension_pack_listed(const std::string& extpacks_output) {
    // The pack lost the "VM" of its name in 7.1; both installations exist.
    bool pack = contains(extpacks_output, "Oracle VM VirtualBox Extension Pack") ||
                contains(extpacks_output, "Oracle VirtualBox Extension Pack");
    return pack && contains(extpacks_output, "VBoxVRDP");
}

bool vbox_labelled_value(const std::string& output, const char* label, std::string& value) {
    size_t start = output.find(label);
    if (start == std::string::npos) return false;
    start += strlen(label);
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    value = output.substr(start, end - start);
    strip_whitespace(value);
    return true;
}

double vbox_counter_sum(const std::string& statistics_output) {
    static const char kAttribute[] = "c=\"";
    // 2^64: the largest counter, 2^64 - 1, rounds to it as a double.
    static const double kCounterLimit = 18446744073709551616.0;
    double sum = 0;
    size_t at = statistics_output.find(kAttribute);
    while (at != std::string::npos) {
        size_t start = at + strlen(kAttribute);
        size_t end = statistics_output.find('"', start);
        if (end == std::string::npos) end = statistics_output.size();
        // strtod gives 0 when the text does not begin with a number, so "abc" adds nothing.
        double value = strtod(statistics_output.substr(start, end - start).c_str(), nullptr);
        // The counters are 64-bit unsigned: anything else ("-5", "nan",
        // "1e999") is no byte count and would reach the client as one.
        if (value >= 0 && value <= kCounterLimit) sum += value;
        // Goes on from the closing quote, so the value itself is not searched again. An
        // unterminated value has set end to the size of the text; the search then finds nothing
        // and the loop ends.
        at = statistics_output.find(kAttribute, end);
    }
    return sum;
}
