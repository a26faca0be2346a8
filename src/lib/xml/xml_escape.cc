/*
 * Both escapers run the same bounded loop, escape_with, and differ only in the function that turns
 * one byte into its text. unescape_xml goes the other way inside the caller's buffer: the write
 * position never overtakes the read position, because no replacement is longer than what it stands
 * for.
 */
#include "lib/xml/xml_escape.h"

#include <cstdio>
#include <cstring>

namespace {

// The text one input byte becomes in escape_xml; "" drops it.
const char* xml_entity(unsigned char c, char* num) {
    if (c == '<') return "&lt;";
    if (c == '&') return "&amp;";
    // Tested before the drop below, which would otherwise swallow tab, line feed and carriage
    // return. The longest result, "&#255;", takes 7 of num's 8 bytes with its NUL.
    if (c >= 0x80 || c == '\t' || c == '\n' || c == '\r') {
        snprintf(num, 8, "&#%u;", (unsigned)c);
        return num;
    }
    if (c < 0x20) return "";
    num[0] = (char)c;
    num[1] = 0;
    return num;
}

const char* high_byte_entity(unsigned char c, char* num) {
    if (c >= 0x80) {
        snprintf(num, 8, "&#%u;", (unsigned)c);
    } else {
        num[0] = (char)c;
        num[1] = 0;
    }
    return num;
}

void escape_with(const char* in, char* out, int len, const char* (*entity)(unsigned char, char*)) {
    if (len <= 0) return;
    int n = 0;
    char num[8];
    // Read as unsigned so that high bytes compare as 128 to 255 where char is signed.
    for (const unsigned char* p = (const unsigned char*)in; *p; p++) {
        const char* e = entity(*p, num);
        int k = (int)strlen(e);
        // The 1 keeps a byte free for the final NUL.
        if (n + k + 1 > len) break;
        memcpy(out + n, e, k);
        n += k;
        if (n > len - 8) break;
    }
    out[n] = 0;
}

struct NAMED_ENTITY {
    const char* text;
    int len;
    char c;
};

const NAMED_ENTITY NAMED_ENTITIES[] = {
    {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''}, {"&amp;", 5, '&'},
};

}  // namespace

void escape_xml(const char* in, char* out, int len) {
    escape_with(in, out, len, xml_entity);
}

void escape_high_bytes(const char* in, char* out, int len) {
    escape_with(in, out, len, high_byte_entity);
}

void unescape_xml(char* s) {
    const char* p = s;
    char* q = s;
    while (*p) {
        if (*p != '&') {
            *q++ = *p++;
            continue;
        }
        if (p[1] == '#') {
            const char* d = p + 2;
            unsigned value = 0;
            // Masking at each digit keeps the low 8 bits without overflow: 321 runs through 3 and
            // 32 to 65, which is 'A'.
            for (; *d >= '0' && *d <= '9'; d++) value = (value * 10 + (unsigned)(*d - '0')) & 0xFF;
            *q = (char)value;
            // The zero just stored already ends the text.
            if (!value) return;
            q++;
            const char* semi = strchr(d, ';');
            p = semi ? semi + 1 : d;
            continue;
        }
        bool named = false;
        for (const NAMED_ENTITY& e : NAMED_ENTITIES) {
            if (!strncmp(p, e.text, e.len)) {
                *q++ = e.c;
                // Skipping the whole entity means its result is not read again: "&amp;lt;" becomes
                // "&lt;" and stays so.
                p += e.len;
                named = true;
                break;
            }
        }
        if (!named) *q++ = *p++;
    }
    *q = 0;
}
