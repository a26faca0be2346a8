// Reads arbitrary bytes as a preferences element, with and without a host
// venue, and as a proxy element; writes what was read and checks that the
// written text reads again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "lib/text/mfile.h"
#include "lib/text/text_stream.h"
#include "lib/xml/xml_reader.h"
#include "records/global_prefs.h"
#include "records/proxy_info.h"

namespace {

std::string take(MFILE& mf) {
    return std::string(mf.buf, mf.len);
}

int parse_prefs(const char* text, const char* venue, GLOBAL_PREFS& prefs, PREFS_READ_MASK& mask) {
    TEXT_STREAM in;
    in.init_read_buffer(text);
    XML_READER xp(&in);
    bool found = false;
    return prefs.parse(xp, venue, found, mask);
}

void run_prefs(const char* text, const char* venue) {
    GLOBAL_PREFS prefs;
    PREFS_READ_MASK mask;
    parse_prefs(text, venue, prefs, mask);

    MFILE mf;
    TEXT_STREAM out;
    out.init_mfile(mf);
    prefs.write(out);
    std::string all = take(mf);
    char small[200];
    TEXT_STREAM fixed;
    fixed.init_write_buffer(small, sizeof(small));
    prefs.write(fixed);
    if (strlen(small) >= sizeof(small)) __builtin_trap();

    MFILE mf_subset;
    out.init_mfile(mf_subset);
    prefs.write_subset(out, mask);
    std::string subset = take(mf_subset);

    // The project is written unescaped, so only one without '<' reads back.
    GLOBAL_PREFS again;
    PREFS_READ_MASK again_mask;
    if (!strchr(prefs.source_project, '<') && parse_prefs(all.c_str(), "", again, again_mask)) {
        __builtin_trap();
    }
    if (mask.any() && parse_prefs(subset.c_str(), "", again, again_mask)) __builtin_trap();
    if (!mask.any() && !subset.empty()) __builtin_trap();
}

bool plain(const char* name) {
    for (const char* p = name; *p; p++) {
        if (*p == '&' || (unsigned char)*p <= ' ') return false;
    }
    return true;
}

int parse_proxy(const char* text, PROXY_INFO& pi, bool config) {
    TEXT_STREAM in;
    in.init_read_buffer(text);
    XML_READER xp(&in);
    return config ? pi.parse_config(xp) : pi.parse(xp);
}

void run_proxy(const char* text, bool config) {
    PROXY_INFO pi;
    int retval = parse_proxy(text, pi, config);

    MFILE mf;
    TEXT_STREAM out;
    out.init_mfile(mf);
    pi.write(out);
    std::string written = take(mf);
    char small[100];
    TEXT_STREAM fixed;
    fixed.init_write_buffer(small, sizeof(small));
    pi.write(fixed);
    if (strlen(small) >= sizeof(small)) __builtin_trap();

    // Server names and no_proxy are written unescaped.
    if (strchr(pi.http_server_name, '<') || strchr(pi.socks_server_name, '<') ||
        strchr(pi.no_proxy, '<')) {
        return;
    }
    PROXY_INFO again;
    if (parse_proxy(written.c_str(), again, false)) __builtin_trap();
    // present is derived at the end tag only. A name written as it is reads
    // back the same only when reading changes nothing: no entity, no blank
    // the reader would strip.
    if (retval == 0 && plain(pi.http_server_name) && plain(pi.socks_server_name) &&
        again.present != pi.present) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = silence_stderr();
    (void)ready;
    std::string text(reinterpret_cast<const char*>(data), size);
    run_prefs(text.c_str(), "");
    run_prefs(text.c_str(), "home");
    run_proxy(text.c_str(), false);
    run_proxy(text.c_str(), true);
    return 0;
}
