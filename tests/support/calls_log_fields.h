// Reading a line of vbox-sim's calls log, which the tests of every caller of
// VBoxManage judge: the program's arguments as it received them.
#pragma once

#include <string>
#include <vector>

// The tab-separated fields of one line, with \\, \t, \n and \r unescaped.
inline std::vector<std::string> split_calls_log_line(const std::string& line) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            char e = line[++i];
            fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}
