/*
 * Copies the inside of an element from a stream or file into a string, a caller's buffer or a heap
 * block. The element copies share one loop: read a piece of a line, look for the end tag in it,
 * and store it only if the tag is absent, so the input is left just behind the piece that held the
 * tag. Running out of input first is an error. The fixed-buffer forms append through
 * append_if_room, while the others grow their storage. No state is kept between calls.
 */
#include "lib/xml/xml_copy.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "lib/text/error_codes.h"
#include "lib/text/text_stream.h"

namespace {

constexpr int LINE_SIZE = 256;
constexpr size_t LINES_INITIAL_SIZE = 4000000;
constexpr size_t COPY_BLOCK = 1024;

// Appends line to out (capacity len, holding n characters) when the text
// stays below len - 1 characters.
bool append_if_room(char* out, int len, int& n, const char* line) {
    int k = (int)strlen(line);
    // With len 10, a total of 8 characters is accepted and 9 is refused; a refusal leaves out and
    // n unchanged.
    if (n + k >= len - 1) return false;
    memcpy(out + n, line, (size_t)k + 1);
    n += k;
    return true;
}

}  // namespace

int copy_element_contents(TEXT_STREAM& in, const char* end_tag, std::string& out) {
    char line[LINE_SIZE];
    out.clear();
    while (in.read_line(line, sizeof(line))) {
        if (strstr(line, end_tag)) return 0;
        out += line;
    }
    fprintf(stderr, "copy_element_contents(): no end tag\n");
    return ERR_XML_PARSE;
}

int copy_element_contents(TEXT_STREAM& in, const char* end_tag, char* out, int len) {
    char line[LINE_SIZE];
    int n = 0;
    if (len <= 0) return ERR_XML_PARSE;
    out[0] = 0;
    while (in.read_line(line, sizeof(line))) {
        if (strstr(line, end_tag)) return 0;
        if (!append_if_room(out, len, n, line)) return ERR_XML_PARSE;
    }
    return ERR_XML_PARSE;
}

int append_realloc(char** s, const char* tail) {
    size_t old_len = *s ? strlen(*s) : 0;
    size_t tail_len = strlen(tail);
    // realloc may move the block, so tail must not point into *s. Holding the result in p keeps *s
    // valid on failure.
    char* p = (char*)realloc(*s, old_len + tail_len + 1);
    if (!p) return ERR_MALLOC;
    memcpy(p + old_len, tail, tail_len + 1);
    *s = p;
    return 0;
}

int dup_element(FILE* f, const char* name, char** out) {
    size_t full_size = 0;
    // No size exceeds SIZE_MAX, so the text is never dropped here.
    return dup_element(f, name, out, SIZE_MAX, full_size);
}

int dup_element(FILE* f, const char* name, char** out, size_t limit, size_t& full_size) {
    // Collected whole before the one copy out: appending line by line to a C
    // string rescans and may move all of it each time, and a large element
    // would take hours.
    std::string text;
    bool kept = true;
    try {
        std::string end_tag = std::string("</") + name + ">";
        text = std::string("<") + name + ">\n";
        // The 1 is the line feed after the end tag: for name "a", 4 + 4 + 1 = 9, without the NUL.
        full_size = text.size() + end_tag.size() + 1;
        char line[LINE_SIZE];
        for (;;) {
            if (!fgets(line, sizeof(line), f)) return ERR_XML_PARSE;
            if (strstr(line, end_tag.c_str())) break;
            size_t length = strlen(line);
            full_size += length;
            if (kept && full_size > limit) {
                kept = false;
                // Swapping with an empty temporary releases the memory, which clear() need not do.
                // Reading continues to complete full_size and pass the end tag.
                std::string().swap(text);
            }
            if (kept) text += line;
        }
        if (kept) text += end_tag + "\n";
    } catch (const std::bad_alloc&) {
        return ERR_MALLOC;
    }
    if (!kept) {
        *out = nullptr;
        return 0;
    }
    char* s = (char*)malloc(text.size() + 1);
    if (!s) return ERR_MALLOC;
    memcpy(s, text.c_str(), text.size() + 1);
    *out = s;
    return 0;
}

int copy_element_lines(FILE* f, const char* end_tag, char* out, int len) {
    char line[LINE_SIZE];
    int n = 0;
    int retval = 0;
    if (len <= 0) return ERR_XML_PARSE;
    out[0] = 0;
    while (fgets(line, sizeof(line), f)) {
        if (strstr(line, end_tag)) return retval;
        // The error sticks, but n does not move, so a later, shorter line may still be appended.
        if (!append_if_room(out, len, n, line)) retval = ERR_XML_PARSE;
    }
    return ERR_XML_PARSE;
}

int copy_element_lines(FILE* f, const char* end_tag, char** out) {
    size_t size = LINES_INITIAL_SIZE;
    char* buf = (char*)malloc(size);
    if (!buf) return ERR_XML_PARSE;
    size_t n = 0;
    char line[LINE_SIZE];
    while (fgets(line, sizeof(line), f)) {
        if (strstr(line, end_tag)) {
            char* text = (char*)malloc(n + 1);
            if (text) {
                memcpy(text, buf, n);
                text[n] = 0;
                *out = text;
            }
            free(buf);
            return text ? 0 : ERR_XML_PARSE;
        }
        size_t k = strlen(line);
        // The 1 reserves room for a NUL: n = 3999900 and k = 100 need 4000001 bytes, so the buffer
        // doubles to 8000000.
        while (n + k + 1 > size) {
            char* bigger = (char*)realloc(buf, size * 2);
            if (!bigger) {
                free(buf);
                return ERR_XML_PARSE;
            }
            buf = bigger;
            size *= 2;
        }
        memcpy(buf + n, line, k);
        n += k;
    }
    free(buf);
    return ERR_XML_PARSE;
}

int copy_stream(FILE* in, FILE* out) {
    char buf[COPY_BLOCK];
    for (;;) {
        size_t n = fread(buf, 1, sizeof(buf), in);
        // Writing precedes the end test so that the last partial block is kept: 2500 bytes go out
        // as 1024, 1024 and 452.
        if (fwrite(buf, 1, n, out) != n) return ERR_FWRITE;
        if (n < sizeof(buf)) return 0;
    }
}
