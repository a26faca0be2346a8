// Reading the preferences element, its venues and its day preferences.
#include <cstring>

#include "lib/text/error_codes.h"
#include "lib/text/strings.h"
#include "lib/util/clock.h"
#include "lib/xml/xml_find.h"
#include "lib/xml/xml_reader.h"
#include "records/global_prefs.h"

namespace {

// A flag's mask bit is set only when its value was stored.
bool read_flag(XML_READER& xp, const char* name, bool& field, bool& flag) {
    // Matching the element and storing a value are separate results. The return value says the tag
    // was this one, so the caller stops trying other names even when nothing was stored. The mask
    // bit is only ever set here, never cleared, so an earlier good value keeps its flag.
    bool stored = false;
    if (!xp.take_flag(name, field, stored)) return false;
    if (stored) flag = true;
    return true;
}

// A text read that leaves the field alone when it fails (read_text may have
// filled its buffer before it failed).
bool read_text_field(XML_READER& xp, const char* name, char* field, size_t len) {
    // Only a successful read is copied on, cut to the size of the field if need be.
    char buf[256];
    if (!xp.read_text(name, buf, sizeof(buf))) return false;
    strlcpy(field, buf, len);
    return true;
}

// Both bounds are allowed values: with 0 and 100, 150 becomes 100, -5 becomes 0 and 100 stays.
double clamp(double x, double lo, double hi) {
    if (x < lo) return lo;
    if (x > hi) return hi;
    return x;
}

double at_least(double x, double lo) {
    return x < lo ? lo : x;
}

// A percentage of 0 counts as no limit, not as nothing allowed: 0 gives 1.0, while 50 gives 0.5.
double percent_to_fraction(double pct) {
    return pct == 0 ? 1.0 : pct / 100;
}

}  // namespace

// One loop handles every tag. The venue state is settled first, then the tag is offered to one
// read after another; the one that matches ends the round with continue, so only a tag that nobody
// took reaches skip_element at the bottom. A new preference therefore needs its read before that
// call, its own continue, and a mask flag if write_subset is to know of it.
int GLOBAL_PREFS::parse_override(XML_READER& xp, const char* host_venue, bool& found_venue,
                                 PREFS_READ_MASK& mask) {
    char attrs[256];
    char venue_name[256];
    bool in_venue = false;
    bool in_host_venue = false;
    // An empty host venue means the host has none: no venue is chosen, not
    // even one without a name.
    bool have_host_venue = host_venue && host_venue[0];
    // Values that need adjusting are read into x or n first, so the field never holds the raw
    // number. Those read straight into their field are stored as given.
    double x;
    int n;

    found_venue = false;
    mask.clear();
    while (!xp.next_tag(attrs, sizeof(attrs))) {
        if (!xp.current_is_tag) continue;
        // Passing over the start tag lets the reader stand either before or behind it.
        if (xp.tag_equals("global_preferences")) continue;
        // Tested before the venue state, so the end tag finishes the read even inside a venue that
        // was never closed.
        if (xp.tag_equals("/global_preferences")) return 0;
        if (in_venue) {
            if (xp.tag_equals("/venue")) {
                // Preferences that follow the host's venue are not read, so they can't override
                // it. The reader is then left before the end tag of the whole element.
                if (in_host_venue) return 0;
                in_venue = false;
                continue;
            }
            // The contents of other venues are dropped tag by tag, without a message.
            if (!in_host_venue) continue;
        } else if (strstr(xp.current_tag, "venue")) {
            find_attribute(attrs, "name", venue_name, sizeof(venue_name));
            in_venue = true;
            in_host_venue = false;
            if (have_host_venue && !strcmp(venue_name, host_venue)) {
                // The venue's preferences replace everything read so far.
                defaults();
                // Needed again because defaults has just turned some flags on: without it, a venue
                // that leaves out run_if_user_active would end up with true. mod_time and
                // host_specific are reset too, while the source texts are kept.
                prepare_flags();
                // Flags from the general part would otherwise claim values that the reset has just
                // removed.
                mask.clear();
                in_host_venue = true;
                found_venue = true;
            }
            continue;
        }

        if (read_text_field(xp, "source_project", source_project, sizeof(source_project))) continue;
        if (read_text_field(xp, "source_scheduler", source_scheduler, sizeof(source_scheduler))) {
            continue;
        }
        // Like the source texts, this has no mask flag. A time ahead of the local clock is brought
        // back to it: with the clock at 1000, 1500 is stored as 1000 and 900 stays 900.
        if (xp.read_double("mod_time", x)) {
            double now = now_seconds();
            mod_time = x > now ? now : x;
            continue;
        }
        if (xp.read_double("battery_charge_min_pct", battery_charge_min_pct)) {
            mask.battery_charge_min_pct = true;
            continue;
        }
        if (xp.read_double("battery_max_temperature", battery_max_temperature)) {
            mask.battery_max_temperature = true;
            continue;
        }

        // The chain stops at the first name that matches, so one tag changes one flag.
        if (read_flag(xp, "run_on_batteries", run_on_batteries, mask.run_on_batteries) ||
            read_flag(xp, "run_if_user_active", run_if_user_active, mask.run_if_user_active) ||
            read_flag(xp, "run_gpu_if_user_active", run_gpu_if_user_active,
                      mask.run_gpu_if_user_active)) {
            continue;
        }
        if (xp.read_double("idle_time_to_run", idle_time_to_run)) {
            mask.idle_time_to_run = true;
            continue;
        }
        if (xp.read_double("suspend_if_no_recent_input", suspend_if_no_recent_input)) {
            mask.suspend_if_no_recent_input = true;
            continue;
        }
        if (xp.read_double("suspend_cpu_usage", suspend_cpu_usage)) {
            mask.suspend_cpu_usage = true;
            continue;
        }
        // These four hours are the base spans that apply outside day_prefs. The same names inside
        // a day are consumed by parse_day and never get here.
        if (xp.read_double("start_hour", cpu_times.start_hour)) {
            mask.start_hour = true;
            continue;
        }
        if (xp.read_double("end_hour", cpu_times.end_hour)) {
            mask.end_hour = true;
            continue;
        }
        if (xp.read_double("net_start_hour", net_times.start_hour)) {
            mask.net_start_hour = true;
            continue;
        }
        if (xp.read_double("net_end_hour", net_times.end_hour)) {
            mask.net_end_hour = true;
            continue;
        }
        // Day spans have no flag in the mask either, so reading one leaves the mask unchanged.
        if (xp.tag_equals("day_prefs")) {
            // A bad day spoils only itself.
            parse_day(xp);
            continue;
        }
        if (read_flag(xp, "leave_apps_in_memory", leave_apps_in_memory,
                      mask.leave_apps_in_memory) ||
            read_flag(xp, "confirm_before_connecting", confirm_before_connecting,
                      mask.confirm_before_connecting) ||
            read_flag(xp, "hangup_if_dialed", hangup_if_dialed, mask.hangup_if_dialed) ||
            read_flag(xp, "dont_verify_images", dont_verify_images, mask.dont_verify_images)) {
            continue;
        }
        // A negative amount is stored as 0 and still flagged: -2 gives 0 days with the mask bit
        // set.
        if (xp.read_double("work_buf_min_days", x)) {
            work_buf_min_days = at_least(x, 0);
            mask.work_buf_min_days = true;
            continue;
        }
        if (xp.read_double("work_buf_additional_days", x)) {
            work_buf_additional_days = at_least(x, 0);
            mask.work_buf_additional_days = true;
            continue;
        }
        if (xp.read_double("max_ncpus_pct", x)) {
            max_ncpus_pct = clamp(x, 0, 100);
            mask.max_ncpus_pct = true;
            continue;
        }
        if (xp.read_int("max_cpus", n)) {
            max_cpus = n < 0 ? 0 : n;
            mask.max_cpus = true;
            continue;
        }
        if (xp.read_double("disk_interval", x)) {
            disk_interval = at_least(x, 0);
            mask.disk_interval = true;
            continue;
        }
        // A period that is too short is replaced by 60 minutes, not raised to the bound: 0 becomes
        // 60, while 0.5 is kept.
        if (xp.read_double("cpu_scheduling_period_minutes", x)) {
            cpu_scheduling_period_minutes = x < 0.0001 ? 60 : x;
            mask.cpu_scheduling_period_minutes = true;
            continue;
        }
        if (xp.read_double("disk_max_used_gb", disk_max_used_gb)) {
            mask.disk_max_used_gb = true;
            continue;
        }
        if (xp.read_double("disk_max_used_pct", disk_max_used_pct)) {
            mask.disk_max_used_pct = true;
            continue;
        }
        if (xp.read_double("disk_min_free_gb", disk_min_free_gb)) {
            mask.disk_min_free_gb = true;
            continue;
        }
        // Here 0 stays 0, unlike the two RAM percentages below, where 0 means the full amount. 75
        // is stored as 0.75.
        if (xp.read_double("vm_max_used_pct", x)) {
            vm_max_used_frac = x / 100;
            mask.vm_max_used_pct = true;
            continue;
        }
        if (xp.read_double("ram_max_used_busy_pct", x)) {
            ram_max_used_busy_frac = percent_to_fraction(x);
            mask.ram_max_used_busy_pct = true;
            continue;
        }
        if (xp.read_double("ram_max_used_idle_pct", x)) {
            ram_max_used_idle_frac = percent_to_fraction(x);
            mask.ram_max_used_idle_pct = true;
            continue;
        }
        if (xp.read_double("max_bytes_sec_up", x)) {
            max_bytes_sec_up = at_least(x, 0);
            mask.max_bytes_sec_up = true;
            continue;
        }
        if (xp.read_double("max_bytes_sec_down", x)) {
            max_bytes_sec_down = at_least(x, 0);
            mask.max_bytes_sec_down = true;
            continue;
        }
        if (xp.read_double("cpu_usage_limit", x)) {
            cpu_usage_limit = clamp(x, 0, 100);
            mask.cpu_usage_limit = true;
            continue;
        }
        // A negative limit is dropped, not turned into 0 as for the transfer rates above: the
        // earlier value stays and the flag isn't set. The continue sits outside the check because
        // the tag has been consumed either way.
        if (xp.read_double("daily_xfer_limit_mb", x)) {
            if (x >= 0) {
                daily_xfer_limit_mb = x;
                mask.daily_xfer_limit_mb = true;
            }
            continue;
        }
        if (xp.read_int("daily_xfer_period_days", n)) {
            if (n >= 0) {
                daily_xfer_period_days = n;
                mask.daily_xfer_period_days = true;
            }
            continue;
        }
        if (read_flag(xp, "network_wifi_only", network_wifi_only, mask.network_wifi_only)) {
            continue;
        }
        // host_specific has no mask flag, but read_flag needs one to write to.
        bool unused_flag = false;
        if (read_flag(xp, "host_specific", host_specific, unused_flag)) continue;
        // Skips the whole element, so that tags nested in an unknown one aren't taken for
        // preferences.
        xp.skip_element(xp.current_tag, false, "GLOBAL_PREFS::parse_override");
    }
    // Reached only when the input ends before the closing tag. What was stored and flagged up to
    // then stays.
    return ERR_XML_PARSE;
}

// Everything is collected in locals and stored only after the end tag, so the day may come before
// or after its hours, and a cut element changes neither schedule.
int GLOBAL_PREFS::parse_day(XML_READER& xp) {
    // Stays -1 when the element names no day, which the range check below then rejects.
    int day_of_week = -1;
    double start = 0, end = 0, net_start = 0, net_end = 0;
    bool have_cpu = false, have_net = false;

    for (;;) {
        if (xp.next_tag()) return ERR_XML_PARSE;
        if (!xp.current_is_tag) continue;
        if (xp.tag_equals("/day_prefs")) break;
        if (xp.read_int("day_of_week", day_of_week)) continue;
        // One hour is enough to give the day a span; the other one stays 0. An end_hour of 4 alone
        // gives 0 to 4.
        if (xp.read_double("start_hour", start) || xp.read_double("end_hour", end)) {
            have_cpu = true;
            continue;
        }
        if (xp.read_double("net_start_hour", net_start) ||
            xp.read_double("net_end_hour", net_end)) {
            have_net = true;
            continue;
        }
        xp.skip_element(xp.current_tag, true, "GLOBAL_PREFS::parse_day");
    }
    // Checked after the loop, so the reader is already past the bad element and the caller can go
    // on. It also keeps the index within the seven days of the schedules.
    if (day_of_week < 0 || day_of_week > 6) return ERR_XML_PARSE;
    // Each schedule is set only when one of its own hours was given, so a day with network hours
    // alone leaves the CPU span of that day as it was.
    if (have_cpu) cpu_times.set_day(day_of_week, start, end);
    if (have_net) net_times.set_day(day_of_week, net_start, net_end);
    return 0;
}
