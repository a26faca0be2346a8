// Test helpers: a reader over an in-memory text, and a read-only FILE over
// an in-memory text (embedded NUL bytes included).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lib/text/text_stream.h"
#include "lib/xml/xml_reader.h"

// Owns the text, the stream on it and the reader on the stream.
struct XML_INPUT {
    std::string text;
    TEXT_STREAM stream;
    XML_READER reader;

    explicit XML_INPUT(const std::string& s) : text(s), reader(&stream) {
        stream.init_read_buffer(text.c_str());
    }
    XML_INPUT(const XML_INPUT&) = delete;
    XML_INPUT& operator=(const XML_INPUT&) = delete;

    // Reads the first item into current_tag, as a parser's loop does before
    // it offers the tag to a typed read.
    bool start() { return !reader.next_tag(); }

    // Everything the reader has not consumed.
    std::string rest() {
        std::string s;
        for (int c; (c = stream.read_char()) >= 0;) s += (char)c;
        return s;
    }
};

struct MEM_FILE {
    std::string data;
    FILE* f;

    explicit MEM_FILE(const std::string& s, const char* mode = "r") : data(s) {
        f = fmemopen(&data[0], data.size(), mode);
    }
    ~MEM_FILE() {
        if (f) fclose(f);
    }
    MEM_FILE(const MEM_FILE&) = delete;
    MEM_FILE& operator=(const MEM_FILE&) = delete;

    // The rest of the file.
    std::string rest() {
        std::string s;
        for (int c; (c = fgetc(f)) != EOF;) s += (char)c;
        return s;
    }
};
