// Reads arbitrary bytes as a completion or temporary-exit trigger file, and
// checks that the message is made of the input's bytes only and that a file
// written from what was read reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/trigger_file_text.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    int value = 12345;
    bool notice = false;
    std::string message = "old";
    parse_trigger_file_text(text, size, value, notice, message);
    if (message.size() > size || memchr(message.data(), 0, message.size())) __builtin_trap();
    if (size == 0 && (value != 0 || !message.empty())) __builtin_trap();

    int value2 = 0;
    bool notice2 = !notice;
    std::string message2;
    parse_trigger_file_text(text, size, value2, notice2, message2);
    if (value2 != value || message2 != message) __builtin_trap();

    // Two short lines and the message after them read back as they were.
    std::string written = std::to_string(value) + "\n" + (notice ? "1" : "0") + "\n" + message;
    int value3 = 0;
    bool notice3 = !notice;
    std::string message3;
    parse_trigger_file_text(written.data(), written.size(), value3, notice3, message3);
    if (value3 != value || notice3 != notice || message3 != message) __builtin_trap();
    return 0;
}
