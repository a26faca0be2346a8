#include "driver/command_line.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "lib/util/checked_number.h"

namespace {

// Moves to the option's value: false when the option stands last.
bool take_value(int argc, int& i) {
    if (i + 1 >= argc) return false;
    i++;
    return true;
}

}  // namespace

void read_command_line(int argc, char** argv, DRIVER_OPTIONS& options) {
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--trickle") && take_value(argc, i)) {
            options.trickle_period =
                checked_number("--trickle", atof(argv[i]), 0, MAX_INT_SECONDS, 0);
        }
        if (!strcmp(argv[i], "--ncpus") && take_value(argc, i)) {
            options.option_ncpus = checked_number("--ncpus", atof(argv[i]), 0, INT_MAX, 0);
        }
        if (!strcmp(argv[i], "--memory_size_mb") && take_value(argc, i)) {
            options.option_memory_size_mb = atof(argv[i]);
        }
        if (!strcmp(argv[i], "--vmimage") && take_value(argc, i)) {
            options.option_vm_image = atoi(argv[i]);
        }
        if (!strcmp(argv[i], "--register_only")) options.option_register_only = true;
    }
}
