// The flags of the preferences a parse stored.
#include "records/prefs_read_mask.h"

namespace {

// Every flag, so that clear and any cannot miss one added later.
bool PREFS_READ_MASK::*const kFlags[] = {
    &PREFS_READ_MASK::battery_charge_min_pct,
    &PREFS_READ_MASK::battery_max_temperature,
    &PREFS_READ_MASK::confirm_before_connecting,
    &PREFS_READ_MASK::cpu_scheduling_period_minutes,
    &PREFS_READ_MASK::cpu_usage_limit,
    &PREFS_READ_MASK::daily_xfer_limit_mb,
    &PREFS_READ_MASK::daily_xfer_period_days,
    &PREFS_READ_MASK::disk_interval,
    &PREFS_READ_MASK::disk_max_used_gb,
    &PREFS_READ_MASK::disk_max_used_pct,
    &PREFS_READ_MASK::disk_min_free_gb,
    &PREFS_READ_MASK::dont_verify_images,
    &PREFS_READ_MASK::end_hour,
    &PREFS_READ_MASK::hangup_if_dialed,
    &PREFS_READ_MASK::idle_time_to_run,
    &PREFS_READ_MASK::leave_apps_in_memory,
    &PREFS_READ_MASK::max_bytes_sec_down,
    &PREFS_READ_MASK::max_bytes_sec_up,
    &PREFS_READ_MASK::max_cpus,
    &PREFS_READ_MASK::max_ncpus_pct,
    &PREFS_READ_MASK::net_end_hour,
    &PREFS_READ_MASK::net_start_hour,
    &PREFS_READ_MASK::network_wifi_only,
    &PREFS_READ_MASK::ram_max_used_busy_pct,
    &PREFS_READ_MASK::ram_max_used_idle_pct,
    &PREFS_READ_MASK::run_if_user_active,
    &PREFS_READ_MASK::run_gpu_if_user_active,
    &PREFS_READ_MASK::run_on_batteries,
    &PREFS_READ_MASK::start_hour,
    &PREFS_READ_MASK::suspend_cpu_usage,
    &PREFS_READ_MASK::suspend_if_no_recent_input,
    &PREFS_READ_MASK::vm_max_used_pct,
    &PREFS_READ_MASK::work_buf_additional_days,
    &PREFS_READ_MASK::work_buf_min_days,
};

// Compares the number of entries with the size of the struct in bytes, which works because every
// member is a one-byte bool and so there is no padding: 34 flags, 34 bytes. A flag added to the
// struct but not to the list stops the build. Only the counts are compared, so each flag has to be
// listed exactly once.
static_assert(sizeof(kFlags) / sizeof(kFlags[0]) == sizeof(PREFS_READ_MASK),
              "every flag of PREFS_READ_MASK is listed");

}  // namespace

// Also run by the constructor, where it gives the flags their first values.
void PREFS_READ_MASK::clear() {
    // Each entry is a pointer to member, an offset that this->* applies to the current object, so
    // one static table serves every mask.
    for (bool PREFS_READ_MASK::*flag : kFlags) this->*flag = false;
}

// Stops at the first flag that is set; a mask just cleared gives false.
bool PREFS_READ_MASK::any() const {
    for (bool PREFS_READ_MASK::*flag : kFlags) {
        if (this->*flag) return true;
    }
    return false;
}
