/*
 * Turns a message text into a plain struct by searching for literal tags, without parsing it as
 * XML. The three parse functions keep no state, so items may come in any order and surrounding
 * junk is ignored.
 */
#include "runtime/client_messages.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lib/xml/xml_find.h"

namespace {

// A text that is no number at all, or one out of range, is no value: the
// caller keeps what it had.
bool read_size(const char* message, const char* tag, double& into) {
    const char* p = strstr(message, tag);
    if (!p) return false;
    p += strlen(tag);
    char* end = nullptr;
    // strtod sets errno on a range error but does not reset it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    double x = strtod(p, &end);
    // "abc" leaves end at p, "1e999" sets errno, and "inf" converts without an error, so only the
    // finite test stops it.
    if (end == p || errno != 0 || !std::isfinite(x)) return false;
    into = x;
    return true;
}

bool has(const char* message, const char* item) {
    return strstr(message, item) != nullptr;
}

}  // namespace

HEARTBEAT_MESSAGE parse_heartbeat_message(const char* message) {
    HEARTBEAT_MESSAGE m;
    m.heartbeat = has(message, "<heartbeat/>");
    m.has_wss = read_size(message, "<wss>", m.wss);
    m.has_max_wss = read_size(message, "<max_wss>", m.max_wss);
    bool suspend = false;
    if (find_element_bool(message, "suspend_network", suspend)) {
        m.has_suspend_network = true;
        m.suspend_network = suspend;
    }
    return m;
}

CONTROL_MESSAGE parse_control_message(const char* message) {
    CONTROL_MESSAGE m;
    m.suspend = has(message, "<suspend/>");
    m.resume = has(message, "<resume/>");
    m.quit = has(message, "<quit/>");
    m.abort = has(message, "<abort/>");
    m.reread_app_info = has(message, "<reread_app_info/>");
    m.network_available = has(message, "<network_available/>");
    return m;
}

TRICKLE_DOWN_MESSAGE parse_trickle_down_message(const char* message) {
    TRICKLE_DOWN_MESSAGE m;
    m.have_trickle_down = has(message, "<have_trickle_down/>");
    m.upload_file_status = has(message, "<upload_file_status/>");
    return m;
}
