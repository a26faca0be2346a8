#include "process/process_tree_text.h"

#include <cstdlib>
#include <cstring>

namespace {

// The value of the line that starts with key (at the text's start or after a
// newline), as a number; -1 when there is no such line or no number.
long long keyed_number(const char* text, const char* key) {
    size_t n = strlen(key);
    for (const char* p = text; p;) {
        if (strncmp(p, key, n) == 0) {
            char* end;
            long long value = strtoll(p + n, &end, 10);
            return end == p + n ? -1 : value;
        }
        p = strchr(p, '\n');
        if (p) ++p;
    }
    return -1;
}

}  // namespace

bool parse_stat_link(const char* line, STAT_LINK& link) {
    char* end;
    long pid = strtol(line, &end, 10);
    const char* p = strrchr(line, ')');
    if (end == line || !p) return false;
    ++p;
    // Fields 3 (state) to 22 (start time); the parent is field 4.
    for (int field = 3; field <= 22; ++field) {
        while (*p == ' ') ++p;
        if (!*p || *p == '\n') return false;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\n') ++p;
        if (field == 4) link.parent_pid = atoi(start);
        if (field == 22) link.start_time = strtoull(start, nullptr, 10);
    }
    link.pid = static_cast<int>(pid);
    return true;
}

int parse_tgid(const char* status) {
    return static_cast<int>(keyed_number(status, "Tgid:"));
}

long long parse_fork_count(const char* stat) {
    return keyed_number(stat, "processes ");
}

void parse_pid_list(const char* text, std::vector<int>& out) {
    const char* p = text;
    for (;;) {
        char* end;
        long pid = strtol(p, &end, 10);
        if (end == p) return;
        out.push_back(static_cast<int>(pid));
        p = end;
    }
}
