// The network work of every loop iteration, suspended or not: the VM's
// cable follows the client's network suspension, and the traffic counters
// are read and reported when the user has a daily transfer limit.
#pragma once

#include "driver/run_state.h"

void run_network_steps(DRIVER_STATE& state);

// The VM's cable follows the client's network suspension.
void follow_network_suspension(DRIVER_STATE& state);
