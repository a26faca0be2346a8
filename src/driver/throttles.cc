// The user's CPU and network limits, applied to the VM at every preference
// change.
#include <climits>
#include <cmath>

#include "driver/guest_services.h"

int cpu_usage_percent(double cpu_usage_limit) {
    // VirtualBox takes a cap of 1 to 100 only; 0 and anything unreadable
    // mean no cap.
    if (std::isnan(cpu_usage_limit) || cpu_usage_limit == 0 || cpu_usage_limit >= 100) return 100;
    if (cpu_usage_limit < 1) return 1;
    return static_cast<int>(cpu_usage_limit);
}

int network_limit_kbps(double max_bytes_sec_up, double max_bytes_sec_down) {
    // A negative or unreadable rate is no limit, like 0.
    double up = max_bytes_sec_up > 0 ? max_bytes_sec_up : 0;
    double down = max_bytes_sec_down > 0 ? max_bytes_sec_down : 0;
    double limit = (down != 0 && (up == 0 || up > down)) ? down : up;
    if (limit == 0) return 0;
    double kilobytes = std::floor(limit / 1024);
    // Below 1 KB/s is still a limit: 0 would lift it entirely.
    if (kilobytes < 1) return 1;
    if (kilobytes > INT_MAX) return INT_MAX;
    return static_cast<int>(kilobytes);
}

void apply_throttles(const APP_INIT_DATA& init_data, VBOX_BASE& vm) {
    const GLOBAL_PREFS& prefs = init_data.global_prefs;
    vm.set_cpu_usage(cpu_usage_percent(prefs.cpu_usage_limit));
    // No limit sends nothing, so an earlier one stays in force.
    int kilobytes = network_limit_kbps(prefs.max_bytes_sec_up, prefs.max_bytes_sec_down);
    if (kilobytes) vm.set_network_usage(kilobytes);
}
