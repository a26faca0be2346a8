// Item scanning of XML_READER: texts, tags, comments, CDATA, and the skip of
// whole elements.
#include "lib/xml/xml_reader.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/text/strings.h"
#include "lib/text/text_stream.h"
#include "lib/text/time_format.h"
#include "lib/util/clock.h"

namespace {

constexpr int END = -1;

bool is_xml_space(int c) {
    return c > 0 && c < 128 && isspace(c);
}

const char CDATA_START[] = "![CDATA[";
constexpr int CDATA_START_LEN = 8;

}  // namespace

XML_READER::XML_READER(TEXT_STREAM* s) : current_is_tag(false), stream(s), input_ended(false) {
    current_tag[0] = 0;
}

// A NUL byte ends the input like the end of the stream does, for good.
int XML_READER::get_char() {
    if (input_ended) return END;
    int c = stream->read_char();
    if (c <= 0) {
        input_ended = true;
        return END;
    }
    return c;
}

int XML_READER::next_item(char* buf, int len, char* attr_buf, int attr_len) {
    if (len <= 0) return XML_ITEM_OVERFLOW;
    buf[0] = 0;
    if (attr_buf && attr_len > 0) attr_buf[0] = 0;
    for (;;) {
        int c;
        do {
            c = get_char();
            if (c == END) return XML_ITEM_EOF;
        } while (is_xml_space(c));

        if (c != '<') {
            int n = 0;
            for (;;) {
                if (n >= len - 1) {
                    buf[n] = 0;
                    return XML_ITEM_OVERFLOW;
                }
                buf[n++] = (char)c;
                c = get_char();
                if (c == END) {
                    buf[n] = 0;
                    return XML_ITEM_EOF;
                }
                if (c == '<') {
                    stream->unread_char(c);
                    break;
                }
            }
            buf[n] = 0;
            strip_whitespace(buf);
            return XML_ITEM_TEXT;
        }

        int kind = read_tag(buf, len, attr_buf, attr_len);
        if (kind == XML_ITEM_COMMENT) continue;
        if (kind == XML_ITEM_TAG || kind == XML_ITEM_CDATA) strip_whitespace(buf);
        return kind;
    }
}

// Entered after the '<'. `i` counts every character read, stored or not, so
// that "!--" and "![CDATA[" are recognised only at the start of the tag.
int XML_READER::read_tag(char* buf, int len, char* attr_buf, int attr_len) {
    int n = 0;
    int room = len;
    int an = 0;
    bool use_attr = attr_buf && attr_len > 0;
    bool seen_space = false;
    for (int i = 0;; i++) {
        int c = get_char();
        if (c == END) {
            buf[n] = 0;
            if (use_attr) attr_buf[an] = 0;
            return XML_ITEM_EOF;
        }
        if (c == '>') {
            buf[n] = 0;
            if (use_attr) attr_buf[an] = 0;
            return XML_ITEM_TAG;
        }
        bool to_buf = false;
        bool to_attr = false;
        if (is_xml_space(c)) {
            to_attr = seen_space;
            seen_space = true;
        } else if (c == '/') {
            to_buf = true;
        } else if (!seen_space) {
            to_buf = true;
        } else {
            to_attr = true;
        }
        if (to_buf) {
            if (--room <= 0) {
                buf[n] = 0;
                if (use_attr) attr_buf[an] = 0;
                return XML_ITEM_OVERFLOW;
            }
            buf[n++] = (char)c;
        } else if (to_attr && use_attr && an < attr_len - 1) {
            attr_buf[an++] = (char)c;
        }
        if (i == 2 && n >= 3 && !memcmp(buf, "!--", 3)) {
            buf[0] = 0;
            return skip_comment();
        }
        if (i == CDATA_START_LEN - 1 && n >= CDATA_START_LEN &&
            !memcmp(buf, CDATA_START, CDATA_START_LEN)) {
            return read_cdata(buf, room);
        }
    }
}

// Only the characters after "<!--" count, so "<!-->" does not close. Any
// "-->" is found when its last character arrives, so the last three suffice.
int XML_READER::skip_comment() {
    char last[3] = {0, 0, 0};
    for (;;) {
        int c = get_char();
        if (c == END) return XML_ITEM_EOF;
        last[0] = last[1];
        last[1] = last[2];
        last[2] = (char)c;
        if (last[0] == '-' && last[1] == '-' && last[2] == '>') return XML_ITEM_COMMENT;
    }
}

// The content overwrites the "![CDATA[" at the start of buf. Characters are
// stored while fewer than room - 1 are; the rest is read and dropped, so a
// section whose closing "]]>" does not fit is never closed. The first "]]>"
// in the stored text always ends at the '>' just stored.
int XML_READER::read_cdata(char* buf, int room) {
    int n = 0;
    for (;;) {
        int c = get_char();
        if (c == END) {
            buf[n] = 0;
            return XML_ITEM_EOF;
        }
        bool stored = false;
        if (n < room - 1) {
            buf[n++] = (char)c;
            stored = true;
        }
        if (c == '>' && stored && n >= 3 && buf[n - 3] == ']' && buf[n - 2] == ']') {
            buf[n - 3] = 0;
            return XML_ITEM_CDATA;
        }
    }
}

bool XML_READER::next_tag(char* attr_buf, int attr_len) {
    int kind = next_item(current_tag, XML_TAG_SIZE, attr_buf, attr_len);
    if (kind == XML_ITEM_EOF || kind == XML_ITEM_OVERFLOW) return true;
    current_is_tag = (kind == XML_ITEM_TAG);
    if (strlen(current_tag) > (size_t)XML_TAG_CUT) current_tag[XML_TAG_CUT] = 0;
    return false;
}

bool XML_READER::tag_equals(const char* s) const {
    return !strcmp(current_tag, s);
}

bool XML_READER::expect_root(const char* name) {
    char buf[XML_VALUE_SIZE];
    int kind = next_item(buf, sizeof(buf));
    current_is_tag = (kind == XML_ITEM_TAG);
    if (!current_is_tag) return false;
    if (strstr(buf, "?xml")) {
        kind = next_item(buf, sizeof(buf));
        current_is_tag = (kind == XML_ITEM_TAG);
        if (!current_is_tag) return false;
    }
    return !strcmp(buf, name);
}

// The nesting is kept in a list of open names rather than in recursive calls,
// so that deeply nested input cannot exhaust the stack. At every level only
// the end tag of that level's own name closes it; other end tags and empty
// elements are passed over.
void XML_READER::skip_element(const char* start_tag, bool verbose, const char* where) {
    if (verbose) {
        fprintf(stderr, "%s: Unrecognized XML tag '<%s>' in %s; skipping\n",
                time_to_string(now_seconds()), start_tag, where);
    }
    if (strchr(start_tag, '/')) return;

    std::vector<std::string> open;
    open.emplace_back(start_tag);
    char buf[XML_VALUE_SIZE];
    for (;;) {
        int c = get_char();
        if (c == END) return;
        if (c != '<') continue;
        int kind = read_tag(buf, sizeof(buf), nullptr, 0);
        if (kind == XML_ITEM_EOF) return;
        if (kind != XML_ITEM_TAG) continue;
        if (buf[0] == '/' && open.back() == buf + 1) {
            open.pop_back();
            if (open.empty()) return;
        } else if (!strchr(buf, '/')) {
            open.emplace_back(buf);
        }
    }
}
