// Reads arbitrary bytes as the guest's fraction-done file, and checks that
// the fraction is a number in 0..1 and that a number appended on a line of
// its own is the one read.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/fraction_done_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    double fraction = parse_fraction_done_text(text, size);
    if (std::isnan(fraction) || fraction < 0 || fraction > 1) __builtin_trap();
    if (parse_fraction_done_text(text, size) != fraction) __builtin_trap();

    std::string longer(text, size);
    longer += "\n0.375\n";
    if (parse_fraction_done_text(longer.data(), longer.size()) != 0.375) __builtin_trap();

    // The driver reads the last 32 bytes; any tail is a fraction too.
    if (size > 32) {
        double tail = parse_fraction_done_text(text + size - 32, 32);
        if (std::isnan(tail) || tail < 0 || tail > 1) __builtin_trap();
    }
    return 0;
}
