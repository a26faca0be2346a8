// Reads arbitrary bytes as "showhdinfo" output: whether VirtualBox knows the
// job's disk, and which VM uses it (that VM is then deregistered).
#include <cstddef>
#include <cstdint>
#include <string>

#include "controller/registration_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string output(reinterpret_cast<const char*>(data), size);
    static const std::string marker = "(UUID: ";
    size_t at = output.find(marker);

    std::string uuid = "untouched";
    bool used = vbox_disk_info_user(output, uuid);
    if (used != (at != std::string::npos)) __builtin_trap();
    if (!used) {
        if (uuid != "untouched") __builtin_trap();
    } else {
        // The text right after the first marker, up to a ")" or the end.
        if (output.compare(at + marker.size(), uuid.size(), uuid) != 0) __builtin_trap();
        if (uuid.find(')') != std::string::npos) __builtin_trap();
        size_t after = at + marker.size() + uuid.size();
        if (after != output.size() && output[after] != ')') __builtin_trap();
    }

    bool known = vbox_disk_info_known(output);
    if (known && (output.find("VBOX_E_FILE_ERROR") != std::string::npos ||
                  output.find("does not match the value") != std::string::npos)) {
        __builtin_trap();
    }
    return 0;
}
