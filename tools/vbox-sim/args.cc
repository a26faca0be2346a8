/*
 * Walks through a subcommand's arguments with one shared position, which moves only past what has
 * been consumed. A handler tries its known options in turn; when none matches, it must look at
 * failed first, because a missing value has already been reported by then. Syntax errors return 2,
 * so a handler can pass the result on as its exit status.
 */
#include "args.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool ARGS::next(std::string& out, const char* what) {
    if (done()) {
        syntax_error(subcommand.c_str(), std::string("Missing argument: ") + what);
        failed = true;
        return false;
    }
    out = items[pos++];
    return true;
}

bool ARGS::option(const char* option, std::string& value) {
    if (done()) return false;
    const std::string& a = items[pos];
    size_t len = strlen(option);
    if (a.compare(0, len, option) != 0) return false;
    if (a.size() > len) {
        // "--types" begins with "--type" but is another option, so it is left for the next
        // attempt.
        if (a[len] != '=') return false;
        value = a.substr(len + 1);
        pos++;
        return true;
    }
    if (pos + 1 >= items.size()) {
        syntax_error(subcommand.c_str(), std::string("Missing value for option '") + option + "'");
        failed = true;
        // Moves past the end, so peek must not be called after this failure.
        pos++;
        return false;
    }
    value = items[pos + 1];
    pos += 2;
    return true;
}

bool ARGS::flag(const char* option) {
    if (done() || items[pos] != option) return false;
    pos++;
    return true;
}

int syntax_error(const char* subcommand, const std::string& text) {
    fprintf(stderr, "VBoxManage: error: %s\n", text.c_str());
    if (subcommand && *subcommand) {
        fprintf(stderr, "VBoxManage: info: Try 'VBoxManage %s --help' for more information.\n",
                subcommand);
    } else {
        fprintf(stderr, "VBoxManage: info: Try 'VBoxManage --help' for more information.\n");
    }
    fflush(stderr);
    return 2;
}

int unknown_option(const char* subcommand, const std::string& arg) {
    return syntax_error(subcommand, "Invalid parameter '" + arg + "'");
}

bool parse_on_off(const std::string& s, bool& out) {
    if (s == "on") {
        out = true;
        return true;
    }
    if (s == "off") {
        out = false;
        return true;
    }
    return false;
}

bool parse_int_arg(const std::string& s, long long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(s.c_str(), &end, 10);
    // strtoll would skip leading space and stop at trailing text, so " 5" and "12x" are refused
    // here, as is a number out of range. out is then left unchanged.
    if (errno || *end || isspace((unsigned char)s[0])) return false;
    out = v;
    return true;
}
