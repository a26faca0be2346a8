// The random offset added once to the first checkpoint interval, so that the
// many jobs a host starts together do not all checkpoint at the same moment.
#pragma once

#include <cstdint>
#include <ctime>

// The generator's seed: the modification time of vm_image.vdi (whatever the
// image option says) times now, cut to 32 bits; now when the image cannot be
// examined.
uint32_t checkpoint_seed(time_t now);

// Seeds the platform generator (srand) with checkpoint_seed(time(nullptr)).
void seed_random_generator();

// A generator value mapped to whole seconds from 0 to 599.
int checkpoint_offset_from(int random_value);

// Draws the offset from rand() and logs
// "Feature: Checkpoint interval offset (%d seconds)".
int draw_checkpoint_offset();

// Logs "Feature: Enabling trickle-ups (Interval: %f)" when the trickle
// period is above 0.
void log_trickle_feature(double trickle_period);
