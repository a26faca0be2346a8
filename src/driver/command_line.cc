#include "driver/command_line.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/log/log_msg.h"
#include "lib/util/checked_number.h"

namespace {

// Moves to the option's value, which counts as known: false when the option
// stands last.
bool take_value(int argc, int& i, std::vector<bool>& known) {
    if (i + 1 >= argc) return false;
    i++;
    known[i] = true;
    return true;
}

}  // namespace

void read_command_line(int argc, char** argv, DRIVER_OPTIONS& options) {
    std::vector<bool> known(argc > 0 ? argc : 0, false);
    int i = 1;
    // Whether the argument under the position is the option; it is known then.
    auto option = [&](const char* name) {
        if (strcmp(argv[i], name) != 0) return false;
        known[i] = true;
        return true;
    };
    for (; i < argc; i++) {
        if (option("--trickle") && take_value(argc, i, known)) {
            options.trickle_period =
                checked_number("--trickle", atof(argv[i]), 0, MAX_INT_SECONDS, 0);
        }
        if (option("--ncpus") && take_value(argc, i, known)) {
            options.option_ncpus = checked_number("--ncpus", atof(argv[i]), 0, INT_MAX, 0);
        }
        if (option("--memory_size_mb") && take_value(argc, i, known)) {
            options.option_memory_size_mb = atof(argv[i]);
        }
        if (option("--vmimage") && take_value(argc, i, known)) {
            options.option_vm_image = atoi(argv[i]);
        }
        if (option("--register_only")) options.option_register_only = true;
    }
    // The client may pass the options of a newer wrapper: said once, then
    // left alone.
    for (int k = 1; k < argc; k++) {
        if (!known[k]) log_msg("ignoring unknown argument %s", argv[k]);
    }
}
