// Reads arbitrary bytes as a link file of a logical name and as a project
// URL, and checks the bounds and what the result may be.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "lib/xml/xml_find.h"
#include "runtime/logical_names.h"

namespace {

constexpr char LINK_NAME[] = "logical_link";

// The first line as the resolver reads it: at most 511 bytes, up to a NUL.
std::string first_line(const uint8_t* data, size_t size) {
    std::string line;
    for (size_t i = 0; i < size && i < 511; i++) {
        line += static_cast<char>(data[i]);
        if (data[i] == '\n') break;
    }
    return std::string(line.c_str());
}

void check_resolve(const uint8_t* data, size_t size) {
    FILE* f = fopen(LINK_NAME, "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);

    std::string line = first_line(data, size);
    bool linked = line.find("<soft_link>") != std::string::npos;
    char expected[64];
    strncpy(expected, LINK_NAME, sizeof(expected));
    char expected_whole[1024];
    strncpy(expected_whole, LINK_NAME, sizeof(expected_whole));
    if (linked) {
        find_element_text(line.c_str(), "<soft_link>", expected, sizeof(expected));
        find_element_text(line.c_str(), "<soft_link>", expected_whole, sizeof(expected_whole));
    }

    for (int room : {1, 5, 64}) {
        char physical[80];
        memset(physical, 'Z', sizeof(physical));
        if (resolve_file_name(LINK_NAME, physical, room) != 0) __builtin_trap();
        if (!memchr(physical, 0, room) || physical[room] != 'Z' || physical[room + 1] != 'Z')
            __builtin_trap();
        // Cut to the room given, else the link's target or the name itself.
        if (room == 64 && strcmp(physical, expected) != 0) __builtin_trap();
        if (room == 1 && physical[0] != 0) __builtin_trap();
    }
    std::string whole;
    if (resolve_file_name(LINK_NAME, whole) != 0 || whole.size() > 1023) __builtin_trap();
    if (!linked && whole != LINK_NAME) __builtin_trap();
    if (whole != expected_whole) __builtin_trap();
}

void check_project_dir(const uint8_t* data, size_t size) {
    std::string url(reinterpret_cast<const char*>(data), size);
    url = url.c_str();
    char dir[4096 + 16];
    memset(dir, 'Z', sizeof(dir));
    project_dir_name(url.c_str(), dir, sizeof(dir) - 8);
    size_t len = strnlen(dir, sizeof(dir));
    if (len >= sizeof(dir) - 8 || dir[sizeof(dir) - 1] != 'Z') __builtin_trap();
    if (strncmp(dir, "projects/", 9) != 0 || len > 9 + url.size()) __builtin_trap();
    // The escaped name is one directory name. A URL of "." or ".." gives
    // that name as it is: the escaping keeps dots.
    for (const char* p = dir + 9; *p; p++) {
        unsigned char c = *p;
        if (!(isalnum(c) || c == '-' || c == '.' || c == '_')) __builtin_trap();
    }
    char small[12];
    memset(small, 'Z', sizeof(small));
    project_dir_name(url.c_str(), small, 10);
    if (small[10] != 'Z' || strnlen(small, 10) > 9 || strncmp(small, dir, 9) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = enter_private_slot();
    (void)ready;
    check_resolve(data, size);
    check_project_dir(data, size);
    return 0;
}
