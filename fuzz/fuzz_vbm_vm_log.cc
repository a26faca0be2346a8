// Reads arbitrary bytes as VBox.log text: the VM process id, the guest's
// lines relayed from the log's tail, the trim of a tail read, and the scans
// for the causes of a failure. The first byte picks where the text is split
// for an incremental read and how large the tail read was.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "controller/vbox_log_text.h"
#include "lib/text/error_codes.h"

namespace {

bool same_time(const GUEST_LOG_TIME& a, const GUEST_LOG_TIME& b) {
    return !log_time_later(a, b) && !log_time_later(b, a);
}

void check_process_id(const std::string& text) {
    int pid = -7;
    int retval = vbox_log_process_id(text, pid);
    if (retval != 0) {
        if (retval != ERR_NOT_FOUND || pid != -7) __builtin_trap();
        return;
    }
    // Signalled later: never init, a process group or the wrapper itself.
    if (pid <= 1 || pid == getpid()) __builtin_trap();
    if (text.find("Process ID: ") == std::string::npos) __builtin_trap();
    if (text.find(std::to_string(pid)) == std::string::npos) __builtin_trap();
}

void check_time(const std::string& line) {
    GUEST_LOG_TIME t;
    if (!parse_log_time(line, t)) return;
    char again[64];
    snprintf(again, sizeof(again), "%d:%d:%d.%d", t.hours, t.minutes, t.seconds, t.fraction);
    GUEST_LOG_TIME u;
    if (!parse_log_time(again, u) || !same_time(t, u)) __builtin_trap();
    if (log_time_later(t, t)) __builtin_trap();
}

void check_guest_lines(const std::string& text, size_t split_at) {
    GUEST_LOG_TIME last;
    std::vector<std::string> lines = new_guest_log_lines(text, last);
    for (const std::string& line : lines) {
        if (line.compare(0, 10, "Guest Log:") != 0) __builtin_trap();
        if (line.find('\n') != std::string::npos) __builtin_trap();
        if (text.find(line) == std::string::npos) __builtin_trap();
    }
    // Read again: everything was relayed already.
    GUEST_LOG_TIME after = last;
    if (!new_guest_log_lines(text, after).empty() || !same_time(after, last)) __builtin_trap();

    // Two reads of the log as it grew give what one read of the whole gives.
    size_t cut = text.find('\n', split_at);
    if (cut == std::string::npos) return;
    GUEST_LOG_TIME step;
    std::vector<std::string> parts = new_guest_log_lines(text.substr(0, cut + 1), step);
    std::vector<std::string> rest = new_guest_log_lines(text.substr(cut + 1), step);
    parts.insert(parts.end(), rest.begin(), rest.end());
    if (parts != lines || !same_time(step, last)) __builtin_trap();
}

void check_tail(const std::string& text, size_t requested) {
    std::string trimmed = text;
    trim_log_tail(trimmed, requested);
    if (trimmed == text) return;
    // Only the first, partial line goes.
    size_t newline = text.find('\n');
    if (newline == std::string::npos || trimmed != text.substr(newline + 1)) __builtin_trap();
    if (text.size() + 115 < requested) __builtin_trap();
}

void check_scans(const std::string& text) {
    bool (*const scans[])(const std::string&) = {
        log_text_shows_vm_extensions_disabled,    log_text_shows_vm_extensions_in_use,
        log_text_shows_vm_extensions_unsupported, log_text_shows_powerup_failure,
        log_text_shows_host_out_of_memory,        log_text_shows_guest_out_of_memory,
    };
    // A cause seen in a tail is still seen in a longer read around it.
    std::string wider = "\n" + text + "\n";
    for (auto scan : scans) {
        if (scan(text) && !scan(wider)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint8_t knob = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t split_at = text.empty() ? 0 : (knob * text.size()) / 256;
    size_t requested = static_cast<size_t>(knob) * 4;

    check_process_id(text);
    check_time(text);
    check_guest_lines(text, split_at);
    check_tail(text, requested);
    check_scans(text);
    return 0;
}
