/*
 * Seeds rand() from the disk image's modification time and the clock, then turns one draw into an
 * offset in seconds; seeding has to come first, since an unseeded rand() repeats the same sequence
 * in each process.
 */
#include "driver/checkpoint_offset.h"

#include <sys/stat.h>

#include <cstdlib>

#include "lib/log/log_msg.h"

uint32_t checkpoint_seed(time_t now) {
    struct stat st;
    if (stat("vm_image.vdi", &st) != 0) return static_cast<uint32_t>(now);
    // Unsigned, so a 32-bit time_t cannot overflow; the product is cut anyway.
    return static_cast<uint32_t>(static_cast<uint64_t>(st.st_mtime) * static_cast<uint64_t>(now));
}

void seed_random_generator() {
    srand(checkpoint_seed(time(nullptr)));
}

int checkpoint_offset_from(int random_value) {
    double r = random_value / 2147483647.0;
    // For 1073741824, r is just over 0.5, the product is cut to 50000, and 50000 % 600 gives 200.
    return static_cast<int>(static_cast<long long>(r * 100000) % 600);
}

int draw_checkpoint_offset() {
    int offset = checkpoint_offset_from(rand());
    log_msg("Feature: Checkpoint interval offset (%d seconds)", offset);
    return offset;
}

void log_trickle_feature(double trickle_period) {
    if (trickle_period > 0) log_msg("Feature: Enabling trickle-ups (Interval: %f)", trickle_period);
}
