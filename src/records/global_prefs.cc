// The preferences record: its defaults, and reading it from a file.
#include "records/global_prefs.h"

#include <cstdio>

#include "lib/text/error_codes.h"
#include "lib/text/text_stream.h"
#include "lib/xml/xml_reader.h"

// Goes through init rather than defaults alone, because only init empties the two source texts.
GLOBAL_PREFS::GLOBAL_PREFS() {
    cpu_times.clear();
    net_times.clear();
    init();
}

// Also called by parse_override when it enters the host's venue. The source texts must stay
// untouched here, so that a project and scheduler read before the venue survive.
void GLOBAL_PREFS::defaults() {
    mod_time = 0;
    battery_charge_min_pct = 90;
    battery_max_temperature = 40;
    confirm_before_connecting = true;
    cpu_scheduling_period_minutes = 60;
    cpu_times.clear();
    cpu_usage_limit = 100;
    daily_xfer_limit_mb = 0;
    daily_xfer_period_days = 0;
    disk_interval = 60;
    disk_max_used_gb = 0;
    disk_max_used_pct = 90;
    disk_min_free_gb = 0.1;
    dont_verify_images = false;
    hangup_if_dialed = false;
    idle_time_to_run = 3;
    leave_apps_in_memory = false;
    max_bytes_sec_down = 0;
    max_bytes_sec_up = 0;
    max_cpus = 0;
    max_ncpus_pct = 0;
    net_times.clear();
    network_wifi_only = false;
    ram_max_used_busy_frac = 0.5;
    ram_max_used_idle_frac = 0.9;
    run_gpu_if_user_active = false;
    run_if_user_active = true;
    run_on_batteries = false;
    suspend_cpu_usage = 25;
    suspend_if_no_recent_input = 0;
    vm_max_used_frac = 0.75;
    work_buf_additional_days = 0.5;
    work_buf_min_days = 0.1;
    host_specific = false;
    override_file_present = false;
}

void GLOBAL_PREFS::init() {
    defaults();
    source_project[0] = 0;
    source_scheduler[0] = 0;
    mod_time = 0;
    host_specific = false;
}

// The values the flags keep when the input leaves their elements out; they
// differ from those of defaults.
void GLOBAL_PREFS::prepare_flags() {
    // Has to run after defaults, which turns run_if_user_active and confirm_before_connecting on
    // and network_wifi_only off. run_gpu_if_user_active isn't set here and keeps its default of
    // false.
    run_on_batteries = false;
    run_if_user_active = false;
    leave_apps_in_memory = false;
    confirm_before_connecting = false;
    hangup_if_dialed = false;
    dont_verify_images = false;
    network_wifi_only = true;
}

int GLOBAL_PREFS::parse(XML_READER& xp, const char* host_venue, bool& found_venue,
                        PREFS_READ_MASK& mask) {
    // Calling parse_override alone would instead layer the input over the current values.
    init();
    prepare_flags();
    return parse_override(xp, host_venue, found_venue, mask);
}

// The mask is local and dropped, so a caller that needs to know which preferences were present
// must use parse. When the file can't be opened, the record and found_venue are left as they were.
int GLOBAL_PREFS::parse_file(const char* path, const char* host_venue, bool& found_venue) {
    FILE* f = fopen(path, "r");
    if (!f) return ERR_FOPEN;
    TEXT_STREAM stream;
    stream.init_file(f);
    XML_READER xp(&stream);
    PREFS_READ_MASK mask;
    int retval = parse(xp, host_venue, found_venue, mask);
    // Closed only after the parse, since the stream reads from this handle.
    fclose(f);
    return retval;
}
