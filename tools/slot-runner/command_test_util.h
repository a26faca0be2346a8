// Test helpers: running slot-runner as a shell command and reading its
// output.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

// s as one shell word.
inline std::string shell_quoted(const std::string& s) {
    std::string out = "'";
    for (char ch : s) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

struct OUTPUT {
    int status = -1;
    std::string text;
};

// Runs command through the shell: its exit status (-1 when it did not exit
// normally) and its standard output.
inline OUTPUT run_command(const std::string& command) {
    OUTPUT out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.text.append(buf, n);
    int status = pclose(p);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}
