// The typed reads of XML_READER: one element's content and end tag each.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "lib/xml/xml_escape.h"
#include "lib/xml/xml_numbers.h"
#include "lib/xml/xml_reader.h"

namespace {

bool is_end_tag(const char* tag, const char* name) {
    return tag[0] == '/' && !strcmp(tag + 1, name);
}

// current_tag is name followed by one '/': <name/> or <name />.
bool is_empty_element(const char* tag, const char* name) {
    size_t n = strlen(name);
    return !strncmp(tag, name, n) && tag[n] == '/' && tag[n + 1] == 0;
}

}  // namespace

// The next item must be the end tag of `name`.
bool XML_READER::read_end_tag(const char* name) {
    char buf[XML_VALUE_SIZE];
    return next_item(buf, sizeof(buf)) == XML_ITEM_TAG && is_end_tag(buf, name);
}

// The content of a numeric element into buf: VALUE_TEXT with its text,
// VALUE_EMPTY when the end tag follows at once, VALUE_BAD otherwise.
int XML_READER::read_value(const char* name, char* buf) {
    int kind = next_item(buf, XML_VALUE_SIZE);
    if (kind == XML_ITEM_TAG) return is_end_tag(buf, name) ? VALUE_EMPTY : VALUE_BAD;
    if (kind == XML_ITEM_TEXT || kind == XML_ITEM_CDATA) return VALUE_TEXT;
    return VALUE_BAD;
}

// Every numeric read: an empty element is 0; a text must convert whole and
// be followed by the end tag.
template <typename T>
bool XML_READER::read_number(const char* name, bool (*parse)(const char*, T&), T& x) {
    if (strcmp(current_tag, name)) return false;
    char buf[XML_VALUE_SIZE];
    int kind = read_value(name, buf);
    if (kind == VALUE_BAD) return false;
    T v = 0;
    if (kind == VALUE_TEXT && (!parse(buf, v) || !read_end_tag(name))) return false;
    x = v;
    return true;
}

bool XML_READER::read_int(const char* name, int& x) {
    return read_number(name, parse_int32, x);
}

bool XML_READER::read_ulong(const char* name, uint32_t& x) {
    return read_number(name, parse_uint32, x);
}

bool XML_READER::read_ulonglong(const char* name, uint64_t& x) {
    return read_number(name, parse_uint64, x);
}

bool XML_READER::read_double(const char* name, double& x) {
    return read_number(name, parse_double, x);
}

// Unlike the numbers, the conversion's range is not checked: any overflow is
// still nonzero.
bool XML_READER::read_bool(const char* name, bool& x) {
    if (is_empty_element(current_tag, name)) {
        x = true;
        return true;
    }
    if (strcmp(current_tag, name)) return false;
    char buf[XML_VALUE_SIZE];
    int kind = next_item(buf, sizeof(buf));
    if (kind != XML_ITEM_TEXT && kind != XML_ITEM_CDATA) return false;
    char* end;
    long v = strtol32(buf, &end, 0);
    if (*end || !read_end_tag(name)) return false;
    x = (v != 0);
    return true;
}

bool XML_READER::read_text(const char* name, char* buf, int len) {
    if (len <= 0) return false;
    if (is_empty_element(current_tag, name)) {
        buf[0] = 0;
        return true;
    }
    if (strcmp(current_tag, name)) return false;
    int kind = next_item(buf, len);
    if (kind == XML_ITEM_TAG) {
        if (!is_end_tag(buf, name)) return false;
        buf[0] = 0;
        return true;
    }
    if (kind != XML_ITEM_TEXT && kind != XML_ITEM_CDATA) return false;
    if (!read_end_tag(name)) return false;
    if (kind == XML_ITEM_TEXT) unescape_xml(buf);
    return true;
}

bool XML_READER::read_string(const char* name, std::string& s) {
    if (is_empty_element(current_tag, name)) {
        s.clear();
        return true;
    }
    if (strcmp(current_tag, name)) return false;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[XML_STRING_SIZE]);
    if (!buf) return false;
    if (!read_text(name, buf.get(), XML_STRING_SIZE)) return false;
    s = buf.get();
    return true;
}

bool XML_READER::take_flag(const char* name, bool& x, bool& stored) {
    size_t n = strlen(name);
    if (strncmp(current_tag, name, n) || (current_tag[n] && strcmp(current_tag + n, "/"))) {
        return false;
    }
    stored = read_bool(name, x);
    return true;
}
