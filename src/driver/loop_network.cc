/*
 * Keeps the VM's network in step with the client and gathers traffic totals for its report.
 * Counter reads store new totals in DRIVER_STATE and raise report_network_bytes, which stays set
 * until a status report carrying them is accepted.
 */
#include "driver/loop_network.h"

#include "runtime/runtime.h"

namespace {

// Iterations between two reads of the VM's traffic counters.
constexpr double NETWORK_CHECK_PERIOD = 600;

}  // namespace

void follow_network_suspension(DRIVER_STATE& state) {
    VBOX_BASE& vm = *state.vm;
    if (!vm.enable_network) return;
    bool client_suspended = runtime_status().network_suspended != 0;
    // Acts only when the two flags differ, so calling this in each iteration and again between
    // polls repeats no switch already made.
    if (client_suspended && !vm.network_suspended) {
        vm.set_network_access(false);
    } else if (!client_suspended && vm.network_suspended) {
        vm.set_network_access(true);
    }
}

namespace {

void read_traffic_counters(DRIVER_STATE& state) {
    VBOX_BASE& vm = *state.vm;
    if (state.init_data.global_prefs.daily_xfer_limit_mb == 0 || !vm.enable_network ||
        vm.suspended) {
        return;
    }
    // Skipped iterations leave the countdown where it stood: with 200 left at a suspend, 200
    // unsuspended iterations still follow.
    state.network_check_countdown -= 1;
    if (state.network_check_countdown > 0) return;
    state.network_check_countdown = NETWORK_CHECK_PERIOD;
    double bytes = 0;
    if (vm.network_bytes_sent(bytes) == 0 && bytes != state.bytes_sent_total) {
        state.bytes_sent_total = bytes;
        state.report_network_bytes = true;
    }
    bytes = 0;
    if (vm.network_bytes_received(bytes) == 0 && bytes != state.bytes_received_total) {
        state.bytes_received_total = bytes;
        state.report_network_bytes = true;
    }
}

}  // namespace

void run_network_steps(DRIVER_STATE& state) {
    follow_network_suspension(state);
    read_traffic_counters(state);
    // A full status channel keeps the totals waiting: the next iteration's
    // report carries them.
    report_waiting_network_bytes(state);
}
