// XML_READER: the small pull reader every XML file of the system is read with.
// It builds no tree, knows no namespaces, validates nothing and does not parse
// attributes. A record parser pulls one item at a time (a tag, a text, or the
// content of a CDATA section; comments are dropped on the way) and hands the
// elements it knows to the typed reads, which consume content and end tag.
//
// Characters are bytes. Input ends at the end of the stream or at a NUL byte.
// A byte is whitespace only when it lies in 1-127 and isspace says so.
//
// A reader lives on its caller's stack, is used by one thread at a time, and
// neither owns, rewinds nor closes its stream.
#pragma once

#include <cstdint>
#include <string>

struct TEXT_STREAM;

// Item kinds returned by next_item.
enum XML_ITEM_KIND {
    XML_ITEM_COMMENT = 1,   // a comment was consumed (next_item reads on)
    XML_ITEM_EOF = 2,       // the input ended before or inside an item
    XML_ITEM_CDATA = 3,     // the content of a CDATA section
    XML_ITEM_TAG = 4,       // a tag
    XML_ITEM_TEXT = 5,      // character data
    XML_ITEM_OVERFLOW = 6,  // the item does not fit the buffer
};

// Room of current_tag, and the length next_tag cuts a longer item to (every
// tag name the system uses is shorter).
constexpr int XML_TAG_SIZE = 4096;
constexpr int XML_TAG_CUT = 246;
// Buffers for the values of typed reads and the items of expect_root.
constexpr int XML_VALUE_SIZE = 256;
// The buffer read_string reads through.
constexpr int XML_STRING_SIZE = 262144;

struct XML_READER {
    // The item last read by next_tag: a tag name without '<', '>' and
    // attributes, every '/' of the tag kept ("/name", "name/"), or a text.
    char current_tag[XML_TAG_SIZE];
    bool current_is_tag;  // false when current_tag holds text or CDATA content
    TEXT_STREAM* stream;  // not owned

    explicit XML_READER(TEXT_STREAM* s);

    // Reads one item into buf (capacity len) and, for a tag, its raw
    // attribute text into attr_buf (cut silently at attr_len - 1). Text ends
    // at the next '<' (text at the very end of the input is never delivered);
    // tags, texts and CDATA content are stripped of surrounding whitespace,
    // nothing is unescaped. An item of len or more characters is
    // XML_ITEM_OVERFLOW; CDATA content may have up to len - 12. buf always
    // holds a NUL-terminated text afterwards. Never returns XML_ITEM_COMMENT.
    int next_item(char* buf, int len, char* attr_buf = nullptr, int attr_len = 0);

    // Reads the next item into current_tag, cut to XML_TAG_CUT characters.
    // True when the input is exhausted or an item does not fit: the caller's
    // parse loop ends there. False otherwise.
    bool next_tag(char* attr_buf = nullptr, int attr_len = 0);

    // current_tag equals s; end tags are tested as tag_equals("/name").
    bool tag_equals(const char* s) const;

    // Reads the document's first tag, reading past an XML declaration
    // (<?xml ...?>), and tells whether it is `name`. current_tag is left alone.
    bool expect_root(const char* name);

    // Typed reads of the element whose start tag is current_tag. Each returns
    // false at once, reading nothing, when current_tag is not `name`, so a
    // parser can offer one tag to a chain of reads. True when the element was
    // consumed and the value stored. A later failure leaves the value alone
    // (read_text: see below) but the items read are consumed. None prints.
    //
    // Numbers: an empty element (<a></a>, whitespace or comments only) is 0;
    // <a/> is not a number. Integers use base 0 (0x10 is 16, 010 is 8). The
    // whole text must convert and lie in the type's range. Values up to 255
    // characters, CDATA up to 244.
    bool read_int(const char* name, int& x);
    bool read_ulong(const char* name, uint32_t& x);
    bool read_ulonglong(const char* name, uint64_t& x);
    bool read_double(const char* name, double& x);
    // <name/> is true; otherwise the content must be an integer (true when
    // nonzero). <name></name> is not a flag: false.
    bool read_bool(const char* name, bool& x);
    // read_bool for a parse loop: true whenever current_tag is the element
    // `name` (<name/> included), whether or not a value was stored, which
    // `stored` tells. A flag that fails to read (<name></name>) may have had
    // its end tag consumed already, so its tag must not go on to skip_element,
    // which would swallow the rest of the document; what is left of it is met
    // item by item.
    bool take_flag(const char* name, bool& x, bool& stored);
    // <name/> and <name></name> give "". Text content (up to len - 1
    // characters) is unescaped; CDATA content (up to len - 12) is kept as it
    // is. The content is read straight into buf, so a failure after the
    // first test may leave buf holding what was read.
    bool read_text(const char* name, char* buf, int len);
    // read_text through a 256 KiB heap buffer taken for the call; s is
    // assigned only on success.
    bool read_string(const char* name, std::string& s);

    // Consumes the rest of the element whose start tag `start_tag` was just
    // read, nested elements (of the same name too), comments and CDATA
    // included. When verbose, first writes "<time>: Unrecognized XML tag
    // '<start_tag>' in <where>; skipping" to standard error (the time text is
    // a static buffer: not thread-safe then). An empty element or end tag
    // (start_tag holds a '/') has nothing to skip. Never fails; at end of
    // input it returns quietly.
    void skip_element(const char* start_tag, bool verbose, const char* where);

  private:
    enum { VALUE_TEXT, VALUE_EMPTY, VALUE_BAD };
    // Set at the first end of input or NUL byte: a file read on past a NUL
    // would accept a document damaged in the middle.
    bool input_ended;
    int get_char();
    int read_tag(char* buf, int len, char* attr_buf, int attr_len);
    int skip_comment();
    int read_cdata(char* buf, int room);
    int read_value(const char* name, char* buf);
    bool read_end_tag(const char* name);
    template <typename T>
    bool read_number(const char* name, bool (*parse)(const char*, T&), T& x);
};
