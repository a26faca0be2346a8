// Which preferences a parse stored: write_subset writes exactly those.
#pragma once

// One flag per preference, true once a value for it was stored. Members must all be bool, because
// the source file checks the size of the struct against its list of flags; a new flag has to be
// entered in that list too.
struct PREFS_READ_MASK {
    bool battery_charge_min_pct;
    bool battery_max_temperature;
    bool confirm_before_connecting;
    bool cpu_scheduling_period_minutes;
    bool cpu_usage_limit;
    bool daily_xfer_limit_mb;
    bool daily_xfer_period_days;
    bool disk_interval;
    bool disk_max_used_gb;
    bool disk_max_used_pct;
    bool disk_min_free_gb;
    bool dont_verify_images;
    bool end_hour;
    bool hangup_if_dialed;
    bool idle_time_to_run;
    bool leave_apps_in_memory;
    bool max_bytes_sec_down;
    bool max_bytes_sec_up;
    bool max_cpus;
    bool max_ncpus_pct;
    bool net_end_hour;
    bool net_start_hour;
    bool network_wifi_only;
    bool ram_max_used_busy_pct;
    bool ram_max_used_idle_pct;
    bool run_if_user_active;
    bool run_gpu_if_user_active;
    bool run_on_batteries;
    bool start_hour;
    bool suspend_cpu_usage;
    bool suspend_if_no_recent_input;
    bool vm_max_used_pct;
    bool work_buf_additional_days;
    bool work_buf_min_days;

    // The members have no initial values of their own, so without this call a new mask would hold
    // indeterminate flags.
    PREFS_READ_MASK() { clear(); }
    void clear();
    bool any() const;
};
