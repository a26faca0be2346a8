/*
 * Edits NUL-terminated text by plain substring search, with no notion of nesting. The two replace
 * functions turn what they find into an offset and a length and leave the capacity handling to
 * splice. select_venue and read_line_from_buffer build their output through append_span, which
 * cuts it at the capacity. remove_element can only shorten the text and so needs no length.
 */
#include "lib/xml/xml_edit.h"

#include <cstring>
#include <string>

namespace {

// Replaces cut_len characters at offset off of buf (capacity len) by text,
// keeping the tail behind them as far as it fits below len.
void splice(char* buf, int len, size_t off, size_t cut_len, const char* text) {
    if (len <= 0) return;
    size_t cap = (size_t)len - 1;
    size_t text_len = strlen(text);
    const char* tail = buf + off + cut_len;
    size_t tail_len = strlen(tail);
    // Example: "ab MARK cd" with len 11 and text "012345" gives cap 10, text_at 3 and tail_at 9,
    // so one of the tail's three characters is kept: "ab 012345 ".
    size_t text_at = off < cap ? off : cap;
    size_t tail_at = text_at + text_len < cap ? text_at + text_len : cap;
    size_t tail_kept = tail_len < cap - tail_at ? tail_len : cap - tail_at;
    // The tail moves first, since a text longer than the cut part would overwrite it. Both ranges
    // lie in buf and may overlap, hence memmove; text itself must lie outside buf.
    memmove(buf + tail_at, tail, tail_kept);
    memcpy(buf + text_at, text, tail_at - text_at);
    buf[tail_at + tail_kept] = 0;
}

// Appends [p, end) to out (capacity len, holding n characters), cut at len - 1.
void append_span(char* out, int len, size_t& n, const char* p, const char* end) {
    size_t k = (size_t)(end - p);
    size_t cap = (size_t)len - 1;
    // cap - n cannot wrap, because n never exceeds cap and callers make sure that len is at least
    // 1.
    if (k > cap - n) k = cap - n;
    memcpy(out + n, p, k);
    n += k;
    out[n] = 0;
}

}  // namespace

bool remove_element(char* buf, const char* start, const char* end) {
    char* p = strstr(buf, start);
    if (!p) return false;
    // Searching behind start keeps an earlier end from being paired with it.
    char* q = strstr(p + strlen(start), end);
    if (!q) return false;
    q += strlen(end);
    memmove(p, q, strlen(q) + 1);
    return true;
}

bool replace_marker(char* buf, int len, const char* marker, const char* text) {
    char* p = strstr(buf, marker);
    if (!p) return false;
    splice(buf, len, (size_t)(p - buf), strlen(marker), text);
    return true;
}

void replace_element_text(char* buf, int len, const char* start, const char* end,
                          const char* text) {
    char* p = strstr(buf, start);
    if (!p) return;
    p += strlen(start);
    char* q = strstr(p, end);
    if (!q) return;
    splice(buf, len, (size_t)(p - buf), (size_t)(q - p), text);
}

void select_venue(const char* prefs, const char* venue, char* out, int len) {
    if (len <= 0) return;
    size_t n = 0;
    out[0] = 0;
    // The closing quote and bracket belong to the search, so a name that merely begins with venue
    // does not match.
    std::string tag = std::string("<venue name=\"") + venue + "\">";
    const char* p = strstr(prefs, tag.c_str());
    if (p) {
        p += tag.size();
        const char* q = strstr(p, "</venue");
        append_span(out, len, n, p, q ? q : p + strlen(p));
        return;
    }
    const char* rest = prefs;
    while ((p = strstr(rest, "<venue"))) {
        append_span(out, len, n, rest, p);
        const char* q = strstr(p, "</venue>");
        if (!q) return;
        rest = q + strlen("</venue>");
    }
    append_span(out, len, n, rest, rest + strlen(rest));
}

char* read_line_from_buffer(char* out, int len, const char** p) {
    const char* lf = strchr(*p, '\n');
    if (!lf) return nullptr;
    size_t n = 0;
    // With no room nothing is written, but *p still advances. A cut line is also passed whole, so
    // its remainder is not returned as another line.
    if (len > 0) {
        out[0] = 0;
        append_span(out, len, n, *p, lf);
    }
    *p = lf + 1;
    return out;
}
