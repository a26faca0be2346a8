// Drives the XML reader the way a record parser does, and the free text
// helpers, over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/text/text_stream.h"
#include "lib/xml/xml_escape.h"
#include "lib/xml/xml_find.h"
#include "lib/xml/xml_reader.h"

namespace {

// Holds one field for each kind of typed read that parse_record tries. Nested records are parsed
// into this same object, so it holds no trace of the depth a value came from.
struct FUZZ_RECORD {
    int i = 0;
    uint32_t ul = 0;
    uint64_t ull = 0;
    double d = 0;
    bool b = false;
    char text[64] = "";
    std::string s;
};

// A record parse with nested records, so that end tags of inner elements
// and the skip of unknown ones are reached from every depth.
int parse_record(XML_READER& xp, const char* end_tag, FUZZ_RECORD& r, int depth) {
    // With room for 32 bytes including the terminator, a tag with longer attributes reaches the
    // reader's limit.
    char attrs[32];
    while (!xp.next_tag(attrs, sizeof(attrs))) {
        if (!xp.current_is_tag) continue;
        // The end tag is tested before any field, and it is the one way to return 0. Input that
        // runs out first gives -1, which every enclosing level passes up.
        if (xp.tag_equals(end_tag)) return 0;
        if (xp.read_int("i", r.i)) continue;
        if (xp.read_ulong("ul", r.ul)) continue;
        if (xp.read_ulonglong("ull", r.ull)) continue;
        if (xp.read_double("d", r.d)) continue;
        if (xp.read_bool("b", r.b)) continue;
        if (xp.read_text("t", r.text, sizeof(r.text))) continue;
        if (xp.read_string("s", r.s)) continue;
        // Input controls the nesting, so depth bounds the recursion: run_reader starts at 0, and
        // an "n" met at depth 8 is skipped as an unknown element instead of parsed.
        if (xp.tag_equals("n") && depth < 8) {
            if (parse_record(xp, "/n", r, depth + 1)) return -1;
            continue;
        }
        xp.skip_element(xp.current_tag, false, "fuzz_xml_reader");
    }
    return -1;
}

void run_reader(TEXT_STREAM& stream) {
    XML_READER xp(&stream);
    if (!xp.expect_root("r")) return;
    FUZZ_RECORD r;
    parse_record(xp, "/r", r, 0);
}

void run_reader_on_text(const char* text) {
    TEXT_STREAM stream;
    // No length is passed, so the text must be NUL-terminated, and it must stay alive while the
    // stream is read.
    stream.init_read_buffer(text);
    run_reader(stream);
}

// Through a file, where a NUL byte ends the input and characters are given
// back with ungetc.
void run_reader_on_file(const uint8_t* data, size_t size) {
    // fmemopen may refuse a buffer of size zero.
    if (!size) return;
    // fmemopen takes a non-const pointer, while the fuzzer's input must not be modified, hence the
    // copy.
    std::vector<uint8_t> bytes(data, data + size);
    FILE* f = fmemopen(bytes.data(), size, "r");
    if (!f) return;
    TEXT_STREAM stream;
    stream.init_file(f);
    run_reader(stream);
    fclose(f);
}

void run_items(const char* text) {
    TEXT_STREAM stream;
    stream.init_read_buffer(text);
    XML_READER xp(&stream);
    char buf[40];
    char attrs[12];
    for (;;) {
        // Both buffers are small so that ordinary inputs overrun them. Whatever the item, the
        // strings left must be terminated inside their buffers: at most 39 and 11 characters.
        int kind = xp.next_item(buf, sizeof(buf), attrs, sizeof(attrs));
        if (kind == XML_ITEM_EOF) break;
        if (strlen(buf) >= sizeof(buf) || strlen(attrs) >= sizeof(attrs)) __builtin_trap();
    }
}

void run_helpers(const char* text, size_t size) {
    // Allows six output bytes for each input byte; the extra 8 keep the buffer non-empty for empty
    // text. Ten characters get 68 bytes.
    std::vector<char> out(size * 6 + 8);
    escape_xml(text, out.data(), (int)out.size());
    std::vector<char> round(out.begin(), out.end());
    unescape_xml(round.data());

    // Text whose escaped form needs more than 15 characters does not fit here, which exercises the
    // cut-off paths.
    char small[16];
    escape_xml(text, small, sizeof(small));
    escape_high_bytes(text, small, sizeof(small));

    // The extra byte is the terminating NUL, so size must be exactly strlen(text). The copy is
    // needed because unescape_xml edits in place.
    std::vector<char> copy(text, text + size + 1);
    unescape_xml(copy.data());

    char found[32];
    std::string s;
    bool b;
    double d;
    find_element_text(text, "<t>", found, sizeof(found));
    find_element_string(text, "<s>", s);
    find_element_bool(text, "b", b);
    find_element_double(text, "<d>", d);
    find_attribute(text, "name", found, sizeof(found));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    run_reader_on_text(text.c_str());
    run_reader_on_file(data, size);
    run_items(text.c_str());
    // The length is measured again because the input may contain NUL bytes: for "ab", NUL, "cd"
    // the size is 5 but the helpers see 2 characters.
    run_helpers(text.c_str(), strlen(text.c_str()));
    return 0;
}
