/*
 * Turns JSON text into a tree of E2E_JSON values in one forward pass over the string. value()
 * picks a reader by the next character, and object() and array() call it back for what they hold,
 * so nesting in the text becomes recursion depth. All readers advance the same position and return
 * 0 or -1. The first -1 is passed straight up without rewinding, so the output may be partly
 * filled after a failure.
 */
#include "e2e/summary_json.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// A small recursive-descent reader.
class JSON_READER {
  public:
    explicit JSON_READER(const std::string& text) : s(text) {}

    // 0, or -1 when the text is not one JSON value.
    int parse(E2E_JSON& v) {
        if (value(v)) return -1;
        blanks();
        // Blanks may follow the value, but nothing else: "{} x" stops at position 3 of 4 and gives
        // -1.
        return pos == s.size() ? 0 : -1;
    }

  private:
    void blanks() {
        while (pos < s.size() && strchr(" \t\r\n", s[pos])) pos++;
    }
    bool literal(const char* word) {
        size_t n = strlen(word);
        // pos moves only on a full match, so value() can try the next word from the same place.
        // Near the end of the text compare() sees a shorter piece, which is simply unequal.
        if (s.compare(pos, n, word) != 0) return false;
        pos += n;
        return true;
    }
    int value(E2E_JSON& v) {
        blanks();
        if (pos >= s.size()) return -1;
        char c = s[pos];
        if (c == '{') return object(v);
        if (c == '[') return array(v);
        if (c == '"') {
            v.kind = E2E_JSON::STRING;
            return string(v.text);
        }
        if (literal("null")) {
            v.kind = E2E_JSON::NULL_VALUE;
            return 0;
        }
        if (literal("true")) {
            v.kind = E2E_JSON::TRUE_VALUE;
            return 0;
        }
        if (literal("false")) {
            v.kind = E2E_JSON::FALSE_VALUE;
            return 0;
        }
        char* end = nullptr;
        v.number = strtod(s.c_str() + pos, &end);
        // strtod decides where the number ends; no progress means that no value starts here. This
        // is also what rejects "[1,]", where value() is called on the closing bracket.
        if (end == s.c_str() + pos) return -1;
        pos = end - s.c_str();
        v.kind = E2E_JSON::NUMBER;
        return 0;
    }
    // Entered with pos on the opening brace. Members are kept in text order and duplicates are not
    // merged; the lookup by name then finds the first.
    int object(E2E_JSON& v) {
        v.kind = E2E_JSON::OBJECT;
        pos++;
        blanks();
        // The empty object needs its own exit, because the loop insists on a name after the brace
        // and after each comma.
        if (pos < s.size() && s[pos] == '}') return pos++, 0;
        for (;;) {
            blanks();
            std::string name;
            if (pos >= s.size() || s[pos] != '"' || string(name)) return -1;
            blanks();
            if (pos >= s.size() || s[pos++] != ':') return -1;
            E2E_JSON member;
            if (value(member)) return -1;
            v.members.emplace_back(name, member);
            blanks();
            if (pos >= s.size()) return -1;
            char c = s[pos++];
            if (c == '}') return 0;
            if (c != ',') return -1;
        }
    }
    int array(E2E_JSON& v) {
        v.kind = E2E_JSON::ARRAY;
        pos++;
        blanks();
        if (pos < s.size() && s[pos] == ']') return pos++, 0;
        for (;;) {
            // A fresh item for each round: the readers append to what they are given, so a reused
            // one would carry over earlier contents.
            E2E_JSON item;
            if (value(item)) return -1;
            v.items.push_back(item);
            blanks();
            if (pos >= s.size()) return -1;
            char c = s[pos++];
            if (c == ']') return 0;
            if (c != ',') return -1;
        }
    }
    // Appends cp as one to four UTF-8 bytes, the lead byte first and then six bits in each
    // following byte. For example 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
    static void put_utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += (char)cp;
        } else if (cp < 0x800) {
            out += (char)(0xC0 | (cp >> 6));
            out += (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += (char)(0xE0 | (cp >> 12));
            out += (char)(0x80 | ((cp >> 6) & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        } else {
            out += (char)(0xF0 | (cp >> 18));
            out += (char)(0x80 | ((cp >> 12) & 0x3F));
            out += (char)(0x80 | ((cp >> 6) & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        }
    }
    // Reads exactly four hex digits, in either case: "00e9" gives 14 * 16 + 9 = 233.
    int hex4(unsigned& cp) {
        if (pos + 4 > s.size()) return -1;
        cp = 0;
        for (int i = 0; i < 4; i++) {
            char c = s[pos++];
            int d = isdigit((unsigned char)c) ? c - '0'
                    : c >= 'a' && c <= 'f'    ? c - 'a' + 10
                    : c >= 'A' && c <= 'F'    ? c - 'A' + 10
                                              : -1;
            if (d < 0) return -1;
            cp = cp * 16 + d;
        }
        return 0;
    }
    // Entered with pos on the opening quote. Appends the decoded text to out without clearing it,
    // and fails if the text ends before the closing quote.
    int string(std::string& out) {
        pos++;  // the opening quote
        while (pos < s.size()) {
            char c = s[pos++];
            if (c == '"') return 0;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos >= s.size()) return -1;
            char e = s[pos++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned cp;
                    if (hex4(cp)) return -1;
                    // A surrogate pair stands for one code point.
                    if (cp >= 0xD800 && cp < 0xDC00 && s.compare(pos, 2, "\\u") == 0) {
                        pos += 2;
                        unsigned low;
                        if (hex4(low) || low < 0xDC00 || low > 0xDFFF) return -1;
                        // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                        // 0x200 = 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    put_utf8(out, cp);
                    break;
                }
                default:
                    return -1;
            }
        }
        return -1;
    }

    // A reference, so the text must outlive the reader.
    const std::string& s;
    size_t pos = 0;
};

}  // namespace

// v is not reset first, so pass a fresh one; text, items and members would otherwise be added to
// the old ones.
int e2e_json_parse(const std::string& text, E2E_JSON& v) {
    return JSON_READER(text).parse(v);
}
