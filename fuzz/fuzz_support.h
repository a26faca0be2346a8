// What the fuzz targets share: quiet logs and a private slot directory.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

// Silences the log lines so they do not drown the fuzzer's output. Only the
// C stream: libFuzzer keeps its own copy of it and the sanitizers write to
// descriptor 2, so their reports still show.
inline bool silence_stderr() {
    FILE* null_file = fopen("/dev/null", "w");
    if (null_file) stderr = null_file;
    return true;
}

// Makes a private directory the current one, as the slot is for the
// wrapper's readers of fixed names, and removes it at exit.
inline bool enter_private_slot() {
    static char slot[] = "/tmp/fuzz_slot_XXXXXX";
    if (!mkdtemp(slot) || chdir(slot) != 0) abort();
    atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(slot, ec);
    });
    return silence_stderr();
}
