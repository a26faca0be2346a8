/*
 * Turns the command line into a LOOP_OPTIONS, keeping the defaults for whatever is not given. The
 * parser walks argv once: --keep stands alone, and each other option takes the next word as its
 * value, so a repeated option overwrites the earlier one. The first problem prints its reason with
 * the usage text and ends the parse, with o possibly half filled.
 */
#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* USAGE =
    "usage: bench-loop --build DIR [--work DIR] [--tessaron PATH] [--iterations N]\n"
    "                  [--repeats R] [--phases main,load,slots] [--wait-pid PID] [--keep]\n";

// Accepts only text that strtol reads to its end, from 1 to 1000000: "300" passes; "", "12x", "0"
// and "-5" fail and leave value as it was. A number too long for a long saturates above the cap,
// so the cast to int cannot overflow.
bool positive(const char* text, int& value) {
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (!*text || *end || v <= 0 || v > 1000000) return false;
    value = static_cast<int>(v);
    return true;
}

std::vector<std::string> split_commas(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        // Empty pieces are dropped: "main,,load" gives two names, "," none.
        if (comma > start) out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

}  // namespace

bool parse_loop_options(int argc, char** argv, LOOP_OPTIONS& o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--keep") {
            o.keep = true;
            continue;
        }
        if (!has_value) {
            fprintf(stderr, "bench-loop: %s needs a value\n%s", a.c_str(), USAGE);
            return false;
        }
        const char* v = argv[++i];
        bool ok = true;
        if (a == "--build") {
            o.build = v;
        } else if (a == "--work") {
            o.work = v;
        } else if (a == "--tessaron") {
            o.tessaron = v;
        } else if (a == "--iterations") {
            ok = positive(v, o.iterations);
        } else if (a == "--repeats") {
            ok = positive(v, o.repeats);
        } else if (a == "--wait-pid") {
            ok = positive(v, o.wait_pid);
        } else if (a == "--phases") {
            o.phases = split_commas(v);
            for (const std::string& p : o.phases) {
                if (p != "main" && p != "load" && p != "slots") ok = false;
            }
            // An empty list would make wants_phase refuse every phase, and the program would
            // succeed having measured nothing.
            if (o.phases.empty()) ok = false;
        } else {
            fprintf(stderr, "bench-loop: unknown option %s\n%s", a.c_str(), USAGE);
            return false;
        }
        if (!ok) {
            fprintf(stderr, "bench-loop: bad value for %s: %s\n%s", a.c_str(), v, USAGE);
            return false;
        }
    }
    if (o.build.empty()) {
        fprintf(stderr, "bench-loop: --build is required\n%s", USAGE);
        return false;
    }
    return true;
}

bool wants_phase(const LOOP_OPTIONS& o, const std::string& phase) {
    for (const std::string& p : o.phases) {
        if (p == phase) return true;
    }
    return false;
}
