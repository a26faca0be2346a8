// The crash-report settings picked out of init_data.xml line by line, without
// the full init-data reader: diagnostics come up before the runtime reads it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostics.h"
#include "lib/text/error_codes.h"
#include "lib/text/strings.h"
#include "lib/text/text_stream.h"
#include "lib/xml/xml_find.h"
#include "lib/xml/xml_numbers.h"

namespace {

constexpr int LINE_LEN = 256;

// The integer right after the tag; false when there is none or it is out
// of range.
bool read_port(const char* line, const char* tag, int& port) {
    const char* p = strstr(line, tag) + strlen(tag);
    char* end = nullptr;
    errno = 0;
    long v = strtol32(p, &end, 10);
    if (end == p || errno) return false;
    port = static_cast<int>(v);
    return true;
}

}  // namespace

void clear_crash_settings(CRASH_SETTINGS& s) {
    s = CRASH_SETTINGS();
}

void read_crash_settings(TEXT_STREAM& in, CRASH_SETTINGS& s) {
    char line[LINE_LEN];
    char server[256] = "";
    int port = 0;
    while (in.read_line(line, sizeof(line))) {
        if (strstr(line, "</app_init_data>")) break;
        if (strstr(line, "<velto_dir>")) {
            find_element_text(line, "<velto_dir>", s.velto_dir, sizeof(s.velto_dir));
        } else if (strstr(line, "<symstore>")) {
            find_element_text(line, "<symstore>", s.symstore, sizeof(s.symstore));
        } else if (strstr(line, "<use_http_proxy/>")) {
            s.use_proxy = true;
        } else if (strstr(line, "<http_server_name>")) {
            find_element_text(line, "<http_server_name>", server, sizeof(server));
        } else if (strstr(line, "<http_server_port>")) {
            read_port(line, "<http_server_port>", port);
        }
    }
    // Cut to 255 characters like every other setting.
    if (s.use_proxy &&
        snprintf(s.proxy_address, sizeof(s.proxy_address), "%s:%d", server, port) < 0) {
        s.proxy_address[0] = 0;
    }
}

int load_crash_settings(const char* path, CRASH_SETTINGS& s) {
    FILE* f = fopen(path, "r");
    if (!f) return ERR_FOPEN;
    TEXT_STREAM in;
    in.init_file(f);
    read_crash_settings(in, s);
    fclose(f);
    return 0;
}
