/*
 * Looks up one element or attribute by plain substring search over the whole buffer, so whatever
 * matches first wins, wherever it stands. The text lookups find both ends of the value before
 * copy_span writes it, and the numeric ones convert in place behind the tag. No state is kept
 * between calls.
 */
#include "lib/xml/xml_find.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/text/strings.h"
#include "lib/util/numbers.h"
#include "lib/xml/xml_escape.h"
#include "lib/xml/xml_numbers.h"

namespace {

constexpr int FIND_STRING_SIZE = 1024;

// Copies [p, end) into out (capacity len), cut to len - 1.
void copy_span(const char* p, const char* end, char* out, int len) {
    size_t n = (size_t)(end - p);
    // len must be at least 1, since (size_t)len - 1 would wrap for 0. Both callers return before
    // this for len <= 0.
    if (n > (size_t)len - 1) n = (size_t)len - 1;
    memcpy(out, p, n);
    out[n] = 0;
}

}  // namespace

bool find_element_text(const char* buf, const char* start_tag, char* out, int len) {
    if (len <= 0) return false;
    const char* p = strstr(buf, start_tag);
    if (!p) return false;
    p = strchr(p, '>');
    if (!p) return false;
    p++;
    const char* q = strchr(p, '<');
    if (!q) return false;
    copy_span(p, q, out, len);
    strip_whitespace(out);
    unescape_xml(out);
    return true;
}

bool find_element_string(const char* buf, const char* start_tag, std::string& out) {
    char text[FIND_STRING_SIZE];
    if (!find_element_text(buf, start_tag, text, sizeof(text))) return false;
    out = text;
    return true;
}

bool find_element_bool(const char* buf, const char* name, bool& x) {
    if (!strstr(buf, name)) return false;
    std::string tag = std::string("<") + name;
    // The empty-element forms are sought in the whole buffer first, so "<a>0</a><a/>" gives true
    // for "a".
    if (strstr(buf, (tag + "/>").c_str()) || strstr(buf, (tag + " />").c_str())) {
        x = true;
        return true;
    }
    tag += ">";
    const char* p = strstr(buf, tag.c_str());
    if (!p) return false;
    // A successful conversion leaves errno alone, so an older error would otherwise count as this
    // one's.
    errno = 0;
    long v = strtol32(p + tag.size(), nullptr, 0);
    if (errno) return false;
    x = (v != 0);
    return true;
}

bool find_element_double(const char* buf, const char* start_tag, double& x) {
    const char* p = strstr(buf, start_tag);
    if (!p) return false;
    errno = 0;
    x = strtod(p + strlen(start_tag), nullptr);
    return errno == 0 && is_finite(x);
}

void find_attribute(const char* buf, const char* name, char* out, int len) {
    if (len <= 0) return;
    out[0] = 0;
    const char* p = strstr(buf, name);
    if (!p) return;
    // Whatever lies between the name and the quote is skipped, so spaces around the '=' do not
    // matter.
    p = strchr(p + strlen(name), '"');
    if (!p) return;
    p++;
    const char* q = strchr(p, '"');
    if (!q) return;
    copy_span(p, q, out, len);
}
