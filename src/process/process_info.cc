/*
 * Turns the text of one stat line into a PROCESS_INFO and derives two marks from it, one from the
 * command name and one from the priority. A single sscanf call reads the line into locals, and
 * info is written after the field count has proved right, so a refused line returns before
 * touching it. process_stat_state works on its own and needs far less of the line, so it can
 * answer for lines the parser refuses.
 */
#include "process/process_info.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// The 39 standard fields in kernel order; the command is bounded by its
// buffer, and a longer one fails the match at the closing parenthesis. The
// counters are 64 bits wide: a 32-bit build reads 64-bit processes' sizes too.
const char kStatFormat[] =
    "%d (%255[^)]) %c %d %d %d %d %d %llu %llu %llu %llu %llu %llu %llu %d %d %d %d %d %d %llu "
    "%llu %d %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %d %d";
const int kStatFields = 39;
const double kTicksPerSecond = 100;
const int kLowPriority = 39;

}  // namespace

void PROCESS_INFO::clear() {
    // The members have no initializers and the constructor relies on this function, so a field
    // added to the struct must be reset here too.
    pid = 0;
    parent_pid = 0;
    virtual_size = 0;
    resident_size = 0;
    page_fault_count = 0;
    user_time = 0;
    kernel_time = 0;
    is_framework_process = false;
    is_low_priority = false;
    command[0] = 0;
    counted = false;
    children.clear();
}

bool is_framework_command(const char* command) {
    static const char kName[] = "velto";
    size_t n = strlen(kName);
    for (const char* p = command; *p; ++p) {
        if (strncasecmp(p, kName, n) == 0) return true;
    }
    return false;
}

bool parse_process_stat(const char* line, PROCESS_INFO& info) {
    int pid, ppid, pgrp, session, tty, tpgid;
    char state;
    unsigned long long flags, minflt, cminflt, majflt, cmajflt, utime, stime;
    int cutime, cstime, priority, nice, threads, itrealvalue;
    unsigned long long starttime, vsize;
    int rss;
    unsigned long long rsslim, startcode, endcode, startstack, kstkesp, kstkeip, signal, blocked,
        sigignore, sigcatch, wchan, nswap, cnswap;
    int exit_signal, processor;
    // The 255 in the format plus the terminator fill this buffer, and info.command has the same
    // size; change all three together.
    char command[256];

    int n = sscanf(line, kStatFormat, &pid, command, &state, &ppid, &pgrp, &session, &tty, &tpgid,
                   &flags, &minflt, &cminflt, &majflt, &cmajflt, &utime, &stime, &cutime, &cstime,
                   &priority, &nice, &threads, &itrealvalue, &starttime, &vsize, &rss, &rsslim,
                   &startcode, &endcode, &startstack, &kstkesp, &kstkeip, &signal, &blocked,
                   &sigignore, &sigcatch, &wchan, &nswap, &cnswap, &exit_signal, &processor);
    // Empty parentheses stop sscanf early, since %[ needs at least one character; an empty line
    // gives EOF, which also differs from 39.
    if (n != kStatFields) return false;

    info.clear();
    info.pid = pid;
    info.parent_pid = ppid;
    info.virtual_size = static_cast<double>(vsize);
    info.resident_size = static_cast<double>(rss) * static_cast<double>(sysconf(_SC_PAGESIZE));
    // The waited-for children's faults, cminflt and cmajflt, stay out of the sum.
    info.page_fault_count = static_cast<int>(minflt + majflt);
    info.user_time = static_cast<double>(utime) / kTicksPerSecond;
    info.kernel_time = static_cast<double>(stime) / kTicksPerSecond;
    memcpy(info.command, command, strlen(command) + 1);
    info.is_framework_process = is_framework_command(info.command);
    info.is_low_priority = priority == kLowPriority;
    return true;
}

char process_stat_state(const char* line) {
    const char* p = strrchr(line, ')');
    if (!p) return 0;
    ++p;
    while (*p == ' ') ++p;
    // The cast keeps negative char values away from isalpha, which is undefined for them. At the
    // end of the text *p is the terminator, so the result is 0.
    return isalpha(static_cast<unsigned char>(*p)) ? *p : 0;
}
