// The log of every invocation (vbox-sim-calls.log in the home), for tests to
// see each argument exactly as the program received it, so quoting mistakes
// and shell injection in a caller's command lines show.
//
// Format: one line per invocation, fields separated by one tab:
//   <pid> TAB <program base name> TAB <argv[1]> TAB <argv[2]> ... LF
// Inside a field a backslash is written "\\", a tab "\t", a line feed "\n"
// and a carriage return "\r"; every other byte is written as it is. So the
// line has exactly one tab more than the invocation has arguments, and an
// empty argument is an empty field (two tabs in a row, or a tab at the end).
// Each line is appended with one write(2) on a descriptor opened with
// O_APPEND, so concurrent invocations never mix their lines.
#pragma once

#include <string>
#include <vector>

#include "sim_home.h"

struct SIM_CALL {
    int pid = 0;
    std::string program;            // "VBoxManage", "VBoxHeadless"
    std::vector<std::string> args;  // argv[1] on, "-q" included
};

// Appends one invocation. 0, or -1 when the log cannot be written (the
// invocation still goes on: the log is for inspection only).
int append_call(const SIM_HOME& home, int pid, const std::string& program,
                const std::vector<std::string>& args);
// The same into another log of this format.
int append_call_to(const std::string& log, int pid, const std::string& program,
                   const std::vector<std::string>& args);

// Every invocation logged so far, oldest first. A line that does not parse
// is skipped.
std::vector<SIM_CALL> read_calls(const SIM_HOME& home);
// Parses one line (without its line feed). False when it has no pid field.
bool parse_call_line(const std::string& line, SIM_CALL& call);

// The field escaping above, shared by the state files: escape_field never
// puts a tab or a line feed in its result; unescape_field reverses it (an
// unknown escape keeps its character).
std::string escape_field(const std::string& s);
std::string unescape_field(const std::string& s);
// Splits at tabs, keeping empty fields; each field is unescaped.
std::vector<std::string> split_fields(const std::string& line);
// Joins escaped fields with tabs.
std::string join_fields(const std::vector<std::string>& fields);
