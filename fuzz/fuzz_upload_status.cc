// Reads arbitrary bytes as the client's upload-status file and its first
// line, and checks the status against the line and a written status against
// its reading.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "runtime/upload_status_file.h"

namespace {

constexpr char STATUS_FILE[] = "velto_ufs_result.out";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = enter_private_slot();
    (void)ready;
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* line = text.c_str();

    int status = 12345;
    int retval = parse_upload_status_line(line, status);
    if (retval != 0 && retval != -112) __builtin_trap();
    if (retval != 0 && status != 12345) __builtin_trap();
    if (retval == 0 && !strstr(line, "<status>")) __builtin_trap();

    if (retval == 0) {
        // What was read, written again, reads as the same status.
        char again[64];
        snprintf(again, sizeof(again), "<status>%d</status>\n", status);
        int back = INT_MIN;
        if (parse_upload_status_line(again, back) != 0 || back != status) __builtin_trap();
    }

    // The file gives what its first line gives: the line up to its newline,
    // at most 255 bytes, cut at a NUL.
    FILE* f = fopen(STATUS_FILE, "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
    std::string first;
    for (size_t i = 0; i < size && i < 255; i++) {
        first += text[i];
        if (text[i] == '\n') break;
    }
    int expected = 777;
    int expected_retval = size ? parse_upload_status_line(first.c_str(), expected) : -112;
    int from_file = 777;
    int file_retval = read_upload_status_file(STATUS_FILE, from_file);
    if (file_retval != expected_retval || from_file != expected) __builtin_trap();
    return 0;
}
