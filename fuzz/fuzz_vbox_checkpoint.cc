// Reads arbitrary bytes as vbox_checkpoint.xml from the current directory,
// and checks that what the record holds afterwards writes and reads back.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "fuzz_support.h"
#include "job/vbox_checkpoint.h"
#include "lib/util/checked_number.h"

namespace {

bool same(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // %f keeps six decimals.
    return std::fabs(a - b) <= 1e-6 * (1 + std::fabs(a));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = enter_private_slot();
    (void)ready;
    FILE* f = fopen("vbox_checkpoint.xml", "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);

    VBOX_CHECKPOINT cp;
    int retval = cp.parse();
    // Whatever the file holds, the driver gets times and ports it can use.
    if (!(cp.elapsed_time >= 0 && cp.elapsed_time <= MAX_INT_SECONDS && cp.cpu_time >= 0 &&
          cp.cpu_time <= MAX_INT_SECONDS && cp.webapi_port >= 0 && cp.webapi_port <= MAX_PORT &&
          cp.remote_desktop_port >= 0 && cp.remote_desktop_port <= MAX_PORT))
        __builtin_trap();
    if (retval != 0) return 0;

    // A record read from a good file survives its own write and parse; %f of
    // a time beyond any real one prints more digits than a value may have.
    if (!(std::fabs(cp.elapsed_time) < 1e200 && std::fabs(cp.cpu_time) < 1e200)) return 0;
    if (cp.write() != 0) __builtin_trap();
    VBOX_CHECKPOINT back;
    if (back.parse() != 0) __builtin_trap();
    if (!same(cp.elapsed_time, back.elapsed_time) || !same(cp.cpu_time, back.cpu_time) ||
        cp.webapi_port != back.webapi_port || cp.remote_desktop_port != back.remote_desktop_port)
        __builtin_trap();
    return 0;
}
