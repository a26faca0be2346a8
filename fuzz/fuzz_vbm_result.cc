// Reads arbitrary bytes as the text of one VBoxManage run and checks what
// the result code may be: the retry and failure paths all hang on it.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "controller/vbm_result.h"

namespace {

// Data the tool echoes back (a description), with every word that counts in
// an error line: it never changes the result.
const char ECHOED[] =
    "\ndescription=\"x: error: (0x1f) RPC_S_SERVER_UNAVAILABLE NS_ERROR_CALL_FAILED\"\n";

void check(const std::string& text) {
    int code = vbm_result_code(text);
    if (vbm_result_code(text + ECHOED) != code) __builtin_trap();
    if (vbm_result_code(std::string(ECHOED + 1) + text) != code) __builtin_trap();
    // A code line of the tool's own put first wins, unless the rest names a
    // dead service.
    int first = vbm_result_code("VBoxManage: error: Code X (0x1f)\n" + text);
    if (first != 0x1f && !(first == code && vbm_service_died(code))) __builtin_trap();
    // Without a single line starting as the tool's error lines do, nothing
    // is a failure.
    bool any_line_start = false;
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        if (isalnum(static_cast<unsigned char>(text[at])) || text[at] == '.' || text[at] == '_' ||
            text[at] == '-') {
            any_line_start = true;
        }
        if (text.find('\n', at) == std::string::npos) break;
    }
    if (!any_line_start && code != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
