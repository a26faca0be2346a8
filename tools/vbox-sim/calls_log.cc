/*
 * Turns an invocation into one line of text and back. Appending escapes and joins the fields, then
 * writes the line; reading cuts the file at line feeds, splits each line at tabs and unescapes the
 * parts. Both directions rest on escaped fields holding no raw tab or line feed, so any change to
 * the escaping has to be made on both sides.
 */
#include "calls_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "lib/fs/file_io.h"

std::string escape_field(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string unescape_field(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); i++) {
        // A backslash that ends the text has nothing to escape and is kept.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            // Also turns an escaped backslash back into a single one.
            default:
                out += c;
        }
    }
    return out;
}

std::vector<std::string> split_fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        if (tab == std::string::npos) {
            // Unescaping comes after the split; the other way round, a tab inside an argument
            // would cut it in two.
            fields.push_back(unescape_field(line.substr(start)));
            return fields;
        }
        fields.push_back(unescape_field(line.substr(start, tab - start)));
        start = tab + 1;
    }
}

std::string join_fields(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); i++) {
        if (i) line += '\t';
        line += escape_field(fields[i]);
    }
    return line;
}

int append_call(const SIM_HOME& home, int pid, const std::string& program,
                const std::vector<std::string>& args) {
    return append_call_to(home.calls_log(), pid, program, args);
}

int append_call_to(const std::string& log, int pid, const std::string& program,
                   const std::vector<std::string>& args) {
    std::vector<std::string> fields = {std::to_string(pid), program};
    fields.insert(fields.end(), args.begin(), args.end());
    std::string line = join_fields(fields) + "\n";
    int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    // The caller gets -1 both when the log cannot be opened and when only part of the line was
    // written.
    if (fd < 0) return -1;
    ssize_t n = write(fd, line.data(), line.size());
    close(fd);
    return n == (ssize_t)line.size() ? 0 : -1;
}

bool parse_call_line(const std::string& line, SIM_CALL& call) {
    std::vector<std::string> fields = split_fields(line);
    // strtol would read an empty field as 0 without complaint, so it is refused first. An empty
    // line gives one empty field and fails here too.
    if (fields.size() < 2 || fields[0].empty()) return false;
    char* end = nullptr;
    long pid = strtol(fields[0].c_str(), &end, 10);
    // Text after the number, as in "12x", makes the line invalid, and call is left unchanged.
    if (*end) return false;
    call.pid = (int)pid;
    call.program = fields[1];
    call.args.assign(fields.begin() + 2, fields.end());
    return true;
}

std::vector<SIM_CALL> read_calls(const SIM_HOME& home) {
    std::vector<SIM_CALL> calls;
    std::string text;
    if (read_file_string(home.calls_log().c_str(), text)) return calls;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) break;  // a line still being written
        SIM_CALL call;
        if (parse_call_line(text.substr(start, nl - start), call)) calls.push_back(call);
        start = nl + 1;
    }
    return calls;
}
