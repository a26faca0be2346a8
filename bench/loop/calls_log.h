// Reading vbox-sim's calls log (<home>/vbox-sim-calls.log) as it grows:
// one line per invocation, "<pid> TAB <program> TAB <argv[1]> ...".
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct CALL_LINE {
    pid_t pid = 0;
    std::string program;            // "VBoxManage" or "VBoxHeadless"
    std::vector<std::string> args;  // argv[1..], unescaped
};

// Splits one line (without its line feed) into a CALL_LINE; false when it
// has no program field.
bool parse_call_line(const std::string& line, CALL_LINE& call);

// The subcommand of a VBoxManage call ("showvminfo"), skipping "-q".
std::string call_subcommand(const CALL_LINE& call);
// The VM a call names: the argument after the subcommand ("" when none).
std::string call_vm(const CALL_LINE& call);

// Follows the file from an offset; a line still being written stays for
// the next read.
class CALLS_TAIL {
  public:
    explicit CALLS_TAIL(const std::string& path = "", off_t offset = 0);
    // The complete lines appended since the last read.
    std::vector<CALL_LINE> read_new();

  private:
    std::string path_;
    off_t offset_;
    std::string partial_;
};

// The size of a file, 0 when it does not exist.
off_t file_size(const std::string& path);

// Every call of the file.
std::vector<CALL_LINE> read_all_calls(const std::string& path);
