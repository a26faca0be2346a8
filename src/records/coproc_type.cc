/*
 * Turns processor type numbers into record texts and display names, and record texts back into
 * numbers; the number is the index into both tables, so their order must follow the type
 * constants.
 */
#include "records/coproc_type.h"

#include <cstring>

namespace {

const char* const TYPE_TEXTS[NPROC_TYPES] = {"CPU", "NVIDIA", "ATI", "intel_gpu", "miner_asic"};
const char* const DISPLAY_NAMES[NPROC_TYPES] = {"CPU", "NVIDIA GPU", "AMD/ATI GPU", "Intel GPU",
                                                "Miner ASIC"};

}  // namespace

int type_of(const char* type) {
    for (int i = 0; i < NPROC_TYPES; i++) {
        if (!strcmp(type, TYPE_TEXTS[i])) return i;
    }
    // The name older clients gave NVIDIA GPUs.
    if (!strcmp(type, "CUDA")) return PROC_TYPE_NVIDIA_GPU;
    // No type number is negative, so -1 can't be mistaken for one.
    return -1;
}

const char* type_text(int type) {
    if (type < 0 || type >= NPROC_TYPES) return "unknown";
    return TYPE_TEXTS[type];
}

const char* type_display_name(int type) {
    if (type < 0 || type >= NPROC_TYPES) return "unknown";
    return DISPLAY_NAMES[type];
}
