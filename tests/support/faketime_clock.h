// Running a test's child processes under faketime, whose clocks run faster:
// the command head, the sanitizer's consent to the preloaded library, and
// the names a killed faketime leaves behind. Shared by the end-to-end harness
// and the unit tests of long waits.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// ASAN_OPTIONS with the order check off, keeping what is there.
inline std::string asan_options_allowing_preload() {
    const char* old = getenv("ASAN_OPTIONS");
    std::string options = old ? old : "";
    if (options.find("verify_asan_link_order") != std::string::npos) return options;
    if (!options.empty()) options += ":";
    return options + "verify_asan_link_order=0";
}

// faketime names its semaphore and shared memory by its own process id and
// refuses to start when they exist. A faketime killed with its group (the
// crash tests do that) leaves them behind, and a later process given the same
// id fails at once. Called in the child before it becomes faketime: a name
// with this process's id belongs to nobody alive.
inline void remove_stale_faketime_names() {
    char id[16];
    int n = 0;
    for (unsigned long v = static_cast<unsigned long>(getpid()); v || !n; v /= 10) {
        id[n++] = static_cast<char>('0' + v % 10);
    }
    const char* prefixes[] = {"/dev/shm/sem.faketime_sem_", "/dev/shm/faketime_shm_"};
    for (const char* prefix : prefixes) {
        char name[64];
        size_t len = strlen(prefix);
        memcpy(name, prefix, len);
        for (int i = 0; i < n; i++) name[len + i] = id[n - 1 - i];
        name[len + n] = '\0';
        unlink(name);
    }
}

// The command head that runs a tree with its clocks sped up. faketime's own
// program shares one start time through a semaphore and shared memory laid
// out for 64-bit processes; the 32-bit library deadlocks on them. A 32-bit
// build preloads the library itself instead ("$LIB" picks each process's
// word size): every process then counts from its own start, at the same
// rate, which is all the waits being shortened need.
inline std::vector<std::string> accelerated_clock_command(const std::string& rate) {
    if (sizeof(void*) == 4) {
        return {"env", "LD_PRELOAD=/usr/$LIB/faketime/libfaketimeMT.so.1", "FAKETIME=" + rate};
    }
    return {"faketime", "-m", "-f", rate};
}
