// Test helpers of the host and coprocessor records: the text a writer
// produces, and a reader standing behind the first tag of a text, as a
// record's parse is called.
#pragma once

#include <string>

#include "lib/text/mfile.h"
#include "lib/text/text_stream.h"
#include "lib/xml/xml_test_util.h"

// Runs write(stream) on a stream into a memory buffer and returns the text.
template <typename WRITE>
std::string written(WRITE write) {
    MFILE m;
    TEXT_STREAM out;
    out.init_mfile(m);
    write(out);
    return std::string(m.buf, m.len);
}

// XML_INPUT with the first item (the record's start tag) already read.
struct RECORD_INPUT : XML_INPUT {
    explicit RECORD_INPUT(const std::string& s) : XML_INPUT(s) { EXPECT_TRUE(start()) << s; }
};
