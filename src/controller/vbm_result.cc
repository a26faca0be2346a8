// Reading the result code out of VBoxManage's text.
#include "controller/vbm_result.h"

#include <cstdint>
#include <string_view>

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool starts_with(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

bool tool_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// "<tool>: error: ...", with the tool's name as it was invoked; the 3.x form
// "ERROR: ..."; and the lines of old reports that carry no prefix.
bool is_error_line(std::string_view line) {
    if (starts_with(line, "ERROR:") || starts_with(line, "Details: code ") ||
        starts_with(line, "Code ")) {
        return true;
    }
    size_t name_end = 0;
    while (name_end < line.size() && tool_name_char(line[name_end])) name_end++;
    return name_end > 0 && starts_with(line.substr(name_end), ": error:");
}

// The tool's error lines, each ended by a newline.
std::string error_report(const std::string& output) {
    std::string report;
    std::string_view text(output);
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (is_error_line(line)) {
            report.append(line);
            report += '\n';
        }
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return report;
}

int first_code(const std::string& report) {
    size_t start = report.find("(0x");
    if (start == std::string::npos) return 0;
    // The digits end at the ")" or at anything else that is not one; the
    // status codes are 32 bits wide, so longer numbers keep their low bits.
    uint32_t code = 0;
    for (size_t i = start + 3; i < report.size(); i++) {
        int digit = hex_digit(report[i]);
        if (digit < 0) break;
        code = (code << 4) | static_cast<uint32_t>(digit);
    }
    return static_cast<int>(code);
}

}  // namespace

bool vbm_service_unreachable(int code) {
    return code == VBOX_E_SERVICE_UNREACHABLE || code == VBOX_E_SERVICE_NOT_REGISTERED;
}

bool vbm_service_died(int code) {
    return code == VBOX_E_RPC_UNAVAILABLE || code == VBOX_E_CALL_FAILED;
}

int vbm_result_code(const std::string& output) {
    std::string report = error_report(output);
    // A dead service can leave any other code in the report; these tell the
    // caller what really happened.
    if (report.find("RPC_S_SERVER_UNAVAILABLE") != std::string::npos) return VBOX_E_RPC_UNAVAILABLE;
    if (report.find("NS_ERROR_CALL_FAILED") != std::string::npos) return VBOX_E_CALL_FAILED;
    return first_code(report);
}

int vbm_run_result(const std::string& output, int exit_status, bool exit_status_counts) {
    int code = vbm_result_code(output);
    if (code == 0 && exit_status_counts && exit_status > 0) return VBM_FAILED_WITHOUT_CODE;
    return code;
}
