// Reads arbitrary bytes as the text of one VBoxManage run and checks what
// the result code may be: the retry and failure paths all hang on it.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "controller/vbm_result.h"

namespace {

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

void check(const std::string& text) {
    int code = vbm_result_code(text);
    if (contains(text, "RPC_S_SERVER_UNAVAILABLE")) {
        if (code != VBOX_E_RPC_UNAVAILABLE) __builtin_trap();
        return;
    }
    size_t at = text.find("(0x");
    // A run that printed no code succeeded as far as the wrapper can tell.
    if (at == std::string::npos) {
        if (code != 0) __builtin_trap();
        return;
    }
    size_t digits = at + 3;
    size_t end = digits;
    while (end < text.size() && isxdigit(static_cast<unsigned char>(text[end]))) end++;
    if (end == digits && code != 0) __builtin_trap();
    // Up to eight digits are the code itself, as strtoul reads it; only the
    // first "(0x" counts, so text after those digits changes nothing.
    if (end > digits && end - digits <= 8) {
        std::string number = text.substr(digits, end - digits);
        if (static_cast<uint32_t>(code) != static_cast<uint32_t>(std::stoul(number, nullptr, 16))) {
            __builtin_trap();
        }
        if (vbm_result_code(text.substr(0, end)) != code) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
