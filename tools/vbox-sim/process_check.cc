// Whether a recorded VM process still exists, from /proc/<pid>/stat: a
// zombie has ended, and a pid with another start time is a different
// process that reused the number (kill(pid, 0) can tell neither).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vm_process.h"

// The state letter (field 3) and start time (field 22) of the process.
static bool read_stat(pid_t pid, char& state, long long& start_ticks) {
    if (pid <= 0) return false;
    // /proc files report size 0: read until the end instead.
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string stat;
    char buf[1024];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0) stat.append(buf, n);
    close(fd);
    // The command name (field 2) may hold blanks and parentheses: the fields
    // after it start behind the last ')'.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    // Fields from 3 on, split at blanks: [0] is the state, [19] field 22.
    std::vector<std::string> fields;
    size_t i = close + 1;
    while (i < stat.size() && fields.size() < 20) {
        while (i < stat.size() && (stat[i] == ' ' || stat[i] == '\n')) i++;
        size_t end = stat.find_first_of(" \n", i);
        if (end == std::string::npos) end = stat.size();
        if (end > i) fields.push_back(stat.substr(i, end - i));
        i = end;
    }
    if (fields.size() < 20 || fields[0].size() != 1) return false;
    state = fields[0][0];
    start_ticks = atoll(fields[19].c_str());
    return true;
}

long long process_start_ticks(pid_t pid) {
    char state;
    long long ticks;
    return read_stat(pid, state, ticks) ? ticks : -1;
}

bool vm_process_alive(pid_t pid, long long start_ticks) {
    char state;
    long long ticks;
    if (!read_stat(pid, state, ticks)) return false;
    if (state == 'Z' || state == 'X' || state == 'x') return false;
    return start_ticks <= 0 || ticks == start_ticks;
}
