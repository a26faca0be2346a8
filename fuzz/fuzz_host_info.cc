// Drives the host record's parse, with the coprocessors and OpenCL platforms
// it nests, over arbitrary bytes, then writes the record back into a growing
// and a fixed buffer; and reads the bytes as a benchmark file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "lib/text/mfile.h"
#include "lib/text/text_stream.h"
#include "lib/xml/xml_reader.h"
#include "records/host_info.h"

namespace {

void write_host(const HOST_INFO& h) {
    MFILE m;
    TEXT_STREAM out;
    out.init_mfile(m);
    h.write(out, true, true);

    char small[512];
    TEXT_STREAM fixed;
    fixed.init_write_buffer(small, sizeof(small));
    h.write(fixed, false, true);
}

void run_parse(const char* text, bool benchmarks_only) {
    TEXT_STREAM stream;
    stream.init_read_buffer(text);
    XML_READER xp(&stream);
    if (!xp.expect_root("host_info")) return;
    HOST_INFO h;
    h.parse(xp, benchmarks_only);
    write_host(h);
}

void run_benchmarks(const uint8_t* data, size_t size) {
    if (!size) return;
    std::vector<uint8_t> bytes(data, data + size);
    FILE* f = fmemopen(bytes.data(), size, "r");
    if (!f) return;
    HOST_INFO h;
    h.parse_cpu_benchmarks(f);
    fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = silence_stderr();
    (void)ready;
    std::string text(reinterpret_cast<const char*>(data), size);
    run_parse(text.c_str(), false);
    run_parse(text.c_str(), true);
    run_benchmarks(data, size);
    return 0;
}
