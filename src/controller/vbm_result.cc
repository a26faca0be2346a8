// Reading the result code out of VBoxManage's text.
#include "controller/vbm_result.h"

#include <cstdint>

namespace {
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

int vbm_result_code(const std::string& output) {
    // A dead service can leave any other code in the text; this one tells the
    // caller what really happened.
    if (output.find("RPC_S_SERVER_UNAVAILABLE") != std::string::npos) return VBOX_E_RPC_UNAVAILABLE;
    size_t start = output.find("(0x");
    if (start == std::string::npos) return 0;
    // The digits end at the ")" or at anything else that is not one; the
    // status codes are 32 bits wide, so longer numbers keep their low bits.
    uint32_t code = 0;
    for (size_t i = start + 3; i < output.size(); i++) {
        int digit = hex_digit(output[i]);
        if (digit < 0) break;
        code = (code << 4) | static_cast<uint32_t>(digit);
    }
    return static_cast<int>(code);
}
