// Reads arbitrary bytes as "debugvm statistics" output: the VM's traffic
// counters summed into bytes. The sum goes to the client as a byte count,
// so it must be a plain non-negative number whatever the text holds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "controller/vbox_output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string output(reinterpret_cast<const char*>(data), size);
    double sum = vbox_counter_sum(output);
    if (!std::isfinite(sum) || sum < 0) __builtin_trap();
    if (output.find("c=\"") == std::string::npos && sum != 0) __builtin_trap();
    return 0;
}
