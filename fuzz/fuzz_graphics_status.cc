// Reads arbitrary bytes as graphics_status.xml, from memory and from the
// slot's file, and checks that both readings agree and that what a good file
// gave writes and reads back the same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "lib/text/mfile.h"
#include "lib/text/text_stream.h"
#include "runtime/graphics_status.h"
#include "runtime/runtime_status.h"

namespace {

struct READING {
    int retval = 0;
    double updated = 0, cpu = 0, elapsed = 0, fraction = 0;
    RUNTIME_STATUS status;
};

bool same_number(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b;
}

// %f keeps six decimals.
bool close_number(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b)) return a == b;
    return std::fabs(a - b) <= 1e-6 * (1 + std::fabs(a));
}

bool same_flags(const RUNTIME_STATUS& a, const RUNTIME_STATUS& b) {
    return a.no_heartbeat == b.no_heartbeat && a.suspended == b.suspended &&
           a.quit_request == b.quit_request && a.abort_request == b.abort_request &&
           a.network_suspended == b.network_suspended && a.reread_app_info == b.reread_app_info &&
           a.wss == b.wss && a.max_wss == b.max_wss;
}

READING parse(const char* text) {
    READING r;
    r.retval = parse_graphics_status(text, r.updated, r.cpu, r.elapsed, r.fraction, r.status);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = enter_private_slot();
    (void)ready;
    std::string text(reinterpret_cast<const char*>(data), size);
    READING r = parse(text.c_str());
    if (r.retval != 0 && r.retval != -112) __builtin_trap();
    // The reader never sets what the file does not carry.
    if (r.status.reread_app_info != 0 || r.status.wss != 0 || r.status.max_wss != 0)
        __builtin_trap();

    // A NUL ends the text in memory but not the file.
    if (!memchr(data, 0, size)) {
        FILE* f = fopen(GRAPHICS_STATUS_FILE, "wb");
        if (!f) abort();
        if (size && fwrite(data, 1, size, f) != size) abort();
        fclose(f);
        READING from_file;
        from_file.retval = read_graphics_status(from_file.updated, from_file.cpu, from_file.elapsed,
                                                from_file.fraction, from_file.status);
        if (from_file.retval != r.retval || !same_number(from_file.updated, r.updated) ||
            !same_number(from_file.cpu, r.cpu) || !same_number(from_file.elapsed, r.elapsed) ||
            !same_number(from_file.fraction, r.fraction) || !same_flags(from_file.status, r.status))
            __builtin_trap();
    }

    if (r.retval != 0) return 0;
    // %f of a value beyond any real one prints more digits than a value may
    // have.
    for (double x : {r.updated, r.cpu, r.elapsed, r.fraction}) {
        if (!(std::fabs(x) < 1e200)) return 0;
    }
    MFILE mf;
    TEXT_STREAM out;
    out.init_mfile(mf);
    write_graphics_status(out, r.updated, r.cpu, r.elapsed, r.fraction, r.status);
    std::string written(mf.buf, mf.len);
    READING back = parse(written.c_str());
    if (back.retval != 0 || !close_number(back.updated, r.updated) ||
        !close_number(back.cpu, r.cpu) || !close_number(back.elapsed, r.elapsed) ||
        !close_number(back.fraction, r.fraction) || !same_flags(back.status, r.status))
        __builtin_trap();
    return 0;
}
