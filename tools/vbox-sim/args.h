// Reading a subcommand's arguments as VBoxManage does: options in any order,
// each known option with its value, and a syntax error (exit 2) for anything
// else, so a mistake in a caller's command line shows.
#pragma once

#include <string>
#include <vector>

struct ARGS {
    std::vector<std::string> items;  // the arguments after the subcommand
    size_t pos = 0;
    std::string subcommand;  // for the syntax messages: "showvminfo", ...
    bool failed = false;     // a syntax error was printed (the handler returns 2)

    bool done() const { return pos >= items.size(); }
    const std::string& peek() const { return items[pos]; }
    // The next argument; false (and a syntax error printed) when there is none.
    bool next(std::string& out, const char* what);
    // When the next argument is `option` (or "option=value"), consumes it
    // and its value and returns true. A missing value prints a syntax
    // error, sets failed and returns false.
    bool option(const char* option, std::string& value);
    bool flag(const char* option);
};

// Prints "VBoxManage: error: <text>" and the hint
// "VBoxManage: info: Try 'VBoxManage <subcommand> --help' for more information."
// on stderr, the way VBoxManage reports a syntax error, and returns 2. No
// result code: VirtualBox prints none for a syntax error.
int syntax_error(const char* subcommand, const std::string& text);
// For an option not known to the subcommand: "Invalid parameter '<arg>'".
int unknown_option(const char* subcommand, const std::string& arg);
// Parses "on"/"off". False for anything else.
bool parse_on_off(const std::string& s, bool& out);
bool parse_int_arg(const std::string& s, long long& out);
