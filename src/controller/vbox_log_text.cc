#include "controller/vbox_log_text.h"

#include <unistd.h>

#include <cctype>
#include <climits>

#include "lib/text/decimal_text.h"
#include "lib/text/error_codes.h"
#include "lib/text/strings.h"

namespace {

bool contains_any(const std::string& text, const char* const* codes, size_t count) {
    for (size_t i = 0; i < count; i++) {
        if (text.find(codes[i]) != std::string::npos) return true;
    }
    return false;
}

// Takes the count from the array type, so a code added to a table below is searched without
// further change.
template <size_t N>
bool contains_any(const std::string& text, const char* const (&codes)[N]) {
    return contains_any(text, codes, N);
}

const char GUEST_LOG_MARK[] = "Guest Log:";
const char PROCESS_ID_MARK[] = "Process ID: ";

// The text without the guest's relayed lines: a guest may print any code
// (a self-test of its own hypervisor, say), and that is no failure of the VM.
std::string without_guest_lines(const std::string& text) {
    std::string kept;
    kept.reserve(text.size());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        size_t mark = text.find(GUEST_LOG_MARK, start);
        if (mark == std::string::npos || mark >= end) kept.append(text, start, end - start);
        start = end;
    }
    return kept;
}

template <size_t N>
bool vm_lines_contain_any(const std::string& text, const char* const (&codes)[N]) {
    if (!contains_any(text, codes)) return false;
    return contains_any(without_guest_lines(text), codes);
}

}  // namespace

// Drops the first line, which may be cut, unless the text is over 115 bytes shorter than requested
// and so taken as the whole log. With 1000 requested, 884 bytes stay as they are and 885 are
// trimmed. Text without a newline is kept.
void trim_log_tail(std::string& text, size_t requested) {
    // Compared without subtracting, so that a request below 115 bytes does
    // not wrap around: such a text is always trimmed.
    if (text.size() + 115 < requested) return;
    size_t newline = text.find('\n');
    if (newline == std::string::npos) return;
    text.erase(0, newline + 1);
}

bool parse_log_time(const std::string& line, GUEST_LOG_TIME& time) {
    const char* p = line.c_str();
    // Filled separately so that a line failing halfway leaves the caller's time unchanged.
    GUEST_LOG_TIME t;
    // On a line that ends early the character read is the terminating zero, which fails the
    // comparison and stops the scan there.
    if (!scan_decimal_int(p, t.hours) || *p++ != ':') return false;
    if (!scan_decimal_int(p, t.minutes) || *p++ != ':') return false;
    if (!scan_decimal_int(p, t.seconds) || *p++ != '.') return false;
    if (!scan_decimal_int(p, t.fraction)) return false;
    time = t;
    return true;
}

bool log_time_later(const GUEST_LOG_TIME& a, const GUEST_LOG_TIME& b) {
    if (a.hours != b.hours) return a.hours > b.hours;
    if (a.minutes != b.minutes) return a.minutes > b.minutes;
    if (a.seconds != b.seconds) return a.seconds > b.seconds;
    // Fractions compare as whole numbers, which follows time order as long as the stamps have
    // equally many digits.
    return a.fraction > b.fraction;
}

std::vector<std::string> new_guest_log_lines(const std::string& text, GUEST_LOG_TIME& last) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        // A last line without its newline may still be growing; it is left out and last does not
        // move past it, so a later call can return it whole.
        if (end == std::string::npos) break;
        std::string line = text.substr(start, end - start);
        start = end + 1;

        size_t mark = line.find(GUEST_LOG_MARK);
        if (mark == std::string::npos) continue;
        GUEST_LOG_TIME stamp;
        if (!parse_log_time(line, stamp)) continue;
        // Only strictly later stamps pass, and last advances within the loop. If last is
        // 00:00:05.000100, a line with that stamp is skipped and one at 00:00:05.000200 is
        // returned, without its stamp.
        if (!log_time_later(stamp, last)) continue;
        last = stamp;
        lines.push_back(line.substr(mark));
    }
    return lines;
}

// Uses the first mark in the text and leaves pid untouched on failure. "Process ID: 4321" with its
// newline gives 4321; "4321x" is refused.
int vbox_log_process_id(const std::string& text, int& pid) {
    size_t mark = text.find(PROCESS_ID_MARK);
    if (mark == std::string::npos) return ERR_NOT_FOUND;
    size_t start = mark + sizeof(PROCESS_ID_MARK) - 1;
    // The log may be copied while VirtualBox writes the line; a number cut
    // short would name another process.
    size_t end = text.find('\n', start);
    if (end == std::string::npos) return ERR_NOT_FOUND;
    std::string rest = text.substr(start, end - start);
    strip_whitespace(rest);

    long long value = 0;
    size_t i = 0;
    for (; i < rest.size() && isdigit(static_cast<unsigned char>(rest[i])); i++) {
        value = value * 10 + (rest[i] - '0');
        // Checked at each digit, so value is at most INT_MAX before the next multiplication and a
        // long run of digits cannot overflow it.
        if (value > INT_MAX) return ERR_NOT_FOUND;
    }
    // Only a whole number names the VM process; 1 (init) or the wrapper
    // itself would turn a later SIGKILL or CPU sum on the wrong process.
    if (i == 0 || i != rest.size() || value <= 1 || value == getpid()) return ERR_NOT_FOUND;
    pid = static_cast<int>(value);
    return 0;
}

bool log_text_shows_vm_extensions_disabled(const std::string& text) {
    static const char* const codes[] = {
        "VERR_VMX_MSR_LOCKED_OR_DISABLED",
        "VERR_SVM_DISABLED",
        "VERR_VMX_MSR_VMXON_DISABLED",
        "VERR_VMX_MSR_SMX_VMXON_DISABLED",
        // The names from 5.0 on.
        "VERR_VMX_MSR_ALL_VMX_DISABLED",
        "VERR_VMX_MSR_VMX_DISABLED",
        "VERR_VMX_MSR_LOCKING_FAILED",
    };
    return vm_lines_contain_any(text, codes);
}

bool log_text_shows_vm_extensions_in_use(const std::string& text) {
    static const char* const codes[] = {"VERR_VMX_IN_VMX_ROOT_MODE", "VERR_SVM_IN_USE"};
    return vm_lines_contain_any(text, codes);
}

bool log_text_shows_vm_extensions_unsupported(const std::string& text) {
    static const char* const codes[] = {"VERR_VMX_NO_VMX", "VERR_SVM_NO_SVM"};
    return vm_lines_contain_any(text, codes);
}

bool log_text_shows_powerup_failure(const std::string& text) {
    // Only the general failure with no VirtualBox status behind it: a
    // power-up failing with a status of its own has that as its cause.
    // Windows hosts print E_FAIL, the others NS_ERROR_FAILURE; 7.0 renamed
    // rc= to hrc=.
    static const char* const codes[] = {
        "Power up failed (vrc=VINF_SUCCESS, rc=E_FAIL (0X80004005))",
        "Power up failed (vrc=VINF_SUCCESS, rc=NS_ERROR_FAILURE (0X80004005))",
        "Power up failed (vrc=VINF_SUCCESS, hrc=E_FAIL (0X80004005))",
        "Power up failed (vrc=VINF_SUCCESS, hrc=NS_ERROR_FAILURE (0X80004005))",
    };
    return vm_lines_contain_any(text, codes);
}

bool log_text_shows_host_out_of_memory(const std::string& text) {
    static const char* const codes[] = {
        "VERR_EM_NO_MEMORY",
        "VERR_NO_MEMORY",
        // 7.x: memory below 4 GB refused at power-up, and pages refused to a
        // running VM ("Failed to procure handy pages", then a guru meditation).
        "VERR_NO_LOW_MEMORY",
        "VERR_NO_PAGE_MEMORY",
    };
    return vm_lines_contain_any(text, codes);
}

bool log_text_shows_guest_out_of_memory(const std::string& text) {
    // The guest's own report, so its lines are the ones to read.
    static const char* const codes[] = {"EXIT_OUT_OF_MEMORY"};
    return contains_any(text, codes);
}
