// Reads arbitrary bytes as the client's heartbeat, control and channel-7
// messages the way the timer thread does, and checks that a message written
// from what was read reads the same, that more text never takes a request
// away, and that the timer thread's handlers store what the reading gave.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "runtime/client_messages.h"
#include "runtime/runtime_state.h"
#include "runtime/runtime_status.h"

namespace {

// The segment's message slots hold 1024 bytes, the NUL included.
constexpr size_t MESSAGE_CHARS = 1023;

bool same(const HEARTBEAT_MESSAGE& a, const HEARTBEAT_MESSAGE& b) {
    return a.heartbeat == b.heartbeat && a.has_wss == b.has_wss && a.wss == b.wss &&
           a.has_max_wss == b.has_max_wss && a.max_wss == b.max_wss &&
           a.has_suspend_network == b.has_suspend_network && a.suspend_network == b.suspend_network;
}

std::string heartbeat_text(const HEARTBEAT_MESSAGE& m) {
    std::string s;
    char buf[64];
    if (m.heartbeat) s += "<heartbeat/>";
    if (m.has_wss) {
        snprintf(buf, sizeof(buf), "<wss>%.17g</wss>", m.wss);
        s += buf;
    }
    if (m.has_max_wss) {
        snprintf(buf, sizeof(buf), "<max_wss>%.17g</max_wss>", m.max_wss);
        s += buf;
    }
    if (m.has_suspend_network) {
        s += m.suspend_network ? "<suspend_network>1</suspend_network>"
                               : "<suspend_network>0</suspend_network>";
    }
    return s;
}

int control_bits(const CONTROL_MESSAGE& m) {
    return m.suspend | m.resume << 1 | m.quit << 2 | m.abort << 3 | m.reread_app_info << 4 |
           m.network_available << 5;
}

void check_heartbeat(const std::string& text) {
    HEARTBEAT_MESSAGE m = parse_heartbeat_message(text.c_str());
    if ((m.has_wss && !std::isfinite(m.wss)) || (m.has_max_wss && !std::isfinite(m.max_wss)))
        __builtin_trap();
    if (!m.has_wss && m.wss != 0) __builtin_trap();
    if (!m.has_max_wss && m.max_wss != 0) __builtin_trap();
    if (!same(parse_heartbeat_message(heartbeat_text(m).c_str()), m)) __builtin_trap();

    // What the handler stores is what the reading gave; an old value stays
    // when the message carries none.
    SHARED_RUNTIME_STATUS& status = runtime_status();
    status.wss = -1;
    status.max_wss = -2;
    status.network_suspended = 1;
    handle_heartbeat(text.c_str());
    if (status.wss != (m.has_wss ? m.wss : -1)) __builtin_trap();
    if (status.max_wss != (m.has_max_wss ? m.max_wss : -2)) __builtin_trap();
    if (status.network_suspended != (m.has_suspend_network && m.suspend_network ? 1 : 0))
        __builtin_trap();
}

void check_control(const std::string& text, const std::string& more) {
    CONTROL_MESSAGE m = parse_control_message(text.c_str());
    int bits = control_bits(m);
    int longer = control_bits(parse_control_message((text + more).c_str()));
    if ((bits & longer) != bits) __builtin_trap();

    // Not acting on requests, the handler only records them.
    SHARED_RUNTIME_STATUS& status = runtime_status();
    status = RUNTIME_STATUS();
    if (!handle_control_message(text.c_str())) __builtin_trap();
    if (status.suspended != (m.suspend && !m.resume ? 1 : 0)) __builtin_trap();
    if (status.quit_request != (m.quit ? 1 : 0) || status.abort_request != (m.abort ? 1 : 0) ||
        status.reread_app_info != (m.reread_app_info ? 1 : 0))
        __builtin_trap();
}

void check_trickle_down(const std::string& text, const std::string& more) {
    TRICKLE_DOWN_MESSAGE m = parse_trickle_down_message(text.c_str());
    TRICKLE_DOWN_MESSAGE l = parse_trickle_down_message((text + more).c_str());
    if ((m.have_trickle_down && !l.have_trickle_down) ||
        (m.upload_file_status && !l.upload_file_status))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = silence_stderr();
    (void)ready;
    std::string all(reinterpret_cast<const char*>(data), size);
    all = all.c_str();
    // The first half is one message, the second what may follow it.
    std::string text = all.substr(0, std::min(MESSAGE_CHARS, all.size() / 2 + all.size() % 2));
    std::string more = all.substr(text.size());
    check_heartbeat(text);
    check_control(text, more);
    check_trickle_down(text, more);
    return 0;
}
