// The volunteer's computing preferences as the client passes them in the
// init data (element global_preferences). The wrapper only carries them.
#pragma once

#include "records/hour_schedule.h"
#include "records/prefs_read_mask.h"

struct TEXT_STREAM;
struct XML_READER;

struct GLOBAL_PREFS {
    double mod_time;
    double battery_charge_min_pct;
    double battery_max_temperature;
    bool confirm_before_connecting;
    double cpu_scheduling_period_minutes;
    HOUR_SCHEDULE cpu_times;
    double cpu_usage_limit;  // percent
    double daily_xfer_limit_mb;
    int daily_xfer_period_days;
    double disk_interval;
    double disk_max_used_gb;
    double disk_max_used_pct;
    double disk_min_free_gb;
    bool dont_verify_images;
    bool hangup_if_dialed;
    double idle_time_to_run;
    bool leave_apps_in_memory;
    double max_bytes_sec_down;
    double max_bytes_sec_up;
    int max_cpus;
    double max_ncpus_pct;
    HOUR_SCHEDULE net_times;
    bool network_wifi_only;
    double ram_max_used_busy_frac;  // element ram_max_used_busy_pct / 100
    double ram_max_used_idle_frac;  // element ram_max_used_idle_pct / 100
    bool run_gpu_if_user_active;
    bool run_if_user_active;
    bool run_on_batteries;
    double suspend_cpu_usage;
    double suspend_if_no_recent_input;
    double vm_max_used_frac;  // element vm_max_used_pct / 100
    double work_buf_additional_days;
    double work_buf_min_days;
    char source_project[256];
    char source_scheduler[256];
    bool host_specific;
    bool override_file_present;

    GLOBAL_PREFS();

    // Every field to its default (mod_time 0 and host_specific false
    // included) and both schedules cleared; the source texts are left alone.
    void defaults();
    // defaults, then no source, mod_time 0, not host-specific.
    void init();
    // The flags as they stand when the input leaves their elements out:
    // network_wifi_only true, run_if_user_active and the other on/off
    // preferences false.
    void prepare_flags();

    // Reads the preferences: init, prepare_flags, then parse_override. The
    // reader stands behind the global_preferences start tag (or before it).
    // 0, or -112 when the input ends before </global_preferences>; values
    // read before keep their values either way.
    int parse(XML_READER& xp, const char* host_venue, bool& found_venue, PREFS_READ_MASK& mask);
    // Reads preferences over the current values, up to </global_preferences>.
    // mask is cleared first and flags each preference whose value was stored;
    // values are adjusted as they are stored: CPU percents kept within 0-100,
    // negative amounts 0 (negative transfer limits dropped), a scheduling
    // period below 0.0001 minutes 60, a mod_time in the future now.
    // Venues are ignored, except one named host_venue (never for an empty
    // host_venue): it replaces everything read so far, sets found_venue, and
    // ends the read at its </venue>. 0, or -112 when the input ends first.
    int parse_override(XML_READER& xp, const char* host_venue, bool& found_venue,
                       PREFS_READ_MASK& mask);
    // Reads one day_prefs element whose start tag has just been read and sets
    // that day's spans. An unknown element inside is reported on standard
    // error and skipped. -112 when the input ends first or the day is not
    // 0-6; nothing is set then.
    int parse_day(XML_READER& xp);
    // Reads a preferences file; -108 when it cannot be opened.
    int parse_file(const char* path, const char* host_venue, bool& found_venue);

    // Writes the whole element, the fractions as percents, max_cpus only when
    // not 0, then the days that have their own span. The source project is
    // written as it is. Always 0.
    int write(TEXT_STREAM& out) const;
    // Writes only the preferences whose mask flag is set; nothing at all when
    // none is.
    int write_subset(TEXT_STREAM& out, const PREFS_READ_MASK& mask) const;
};
