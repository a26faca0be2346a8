// Writing the preferences element: all of it, or the preferences a parse read.
#include "lib/text/text_stream.h"
#include "records/global_prefs.h"

namespace {

// The days that have their own span in either schedule, shared by write and
// write_subset.
void write_day_prefs(TEXT_STREAM& out, const HOUR_SCHEDULE& cpu, const HOUR_SCHEDULE& net) {
    // Each day gets at most one block, holding the CPU span, the network span or both. Days come
    // out in ascending order, whatever order they were set in.
    for (int day = 0; day < 7; day++) {
        bool have_cpu = cpu.day_present(day);
        bool have_net = net.day_present(day);
        // A day in neither schedule gets no block at all, which keeps it apart from a day whose
        // span is 0 to 0.
        if (!have_cpu && !have_net) continue;
        out.printf("   <day_prefs>\n");
        out.printf("      <day_of_week>%d</day_of_week>\n", day);
        // Each pair of hours is written only if that schedule has the day. Writing zeros for the
        // other one would put a span into the text that was never set.
        if (have_cpu) {
            // Hours here have two decimals, unlike the six of the general start_hour and end_hour.
            // Finer values are rounded: 8.5 becomes 8.50 and 23.999 becomes 24.00.
            out.printf("      <start_hour>%.02f</start_hour>\n      <end_hour>%.02f</end_hour>\n",
                       cpu.days[day].start_hour, cpu.days[day].end_hour);
        }
        if (have_net) {
            out.printf(
                "      <net_start_hour>%.02f</net_start_hour>\n"
                "      <net_end_hour>%.02f</net_end_hour>\n",
                net.days[day].start_hour, net.days[day].end_hour);
        }
        out.printf("   </day_prefs>\n");
    }
}

}  // namespace

// Writes every element listed here whether or not it was ever read, so it needs no mask; only
// max_cpus and the day blocks depend on their values. The result is 0 in every case and says
// nothing about the stream.
int GLOBAL_PREFS::write(TEXT_STREAM& out) const {
    // Format and arguments are paired by position alone. A new element needs its line and its
    // argument at the same place in both lists, with %f for a double and %d for an int; a mismatch
    // gives undefined behaviour or values under the wrong tag. Flags are written as 1 or 0, and
    // the _frac fields are multiplied by 100 because their elements hold percentages: 0.75 is
    // written as 75.000000.
    out.printf(
        "<global_preferences>\n"
        "   <source_project>%s</source_project>\n"
        "   <mod_time>%f</mod_time>\n"
        "   <battery_charge_min_pct>%f</battery_charge_min_pct>\n"
        "   <battery_max_temperature>%f</battery_max_temperature>\n"
        "   <run_on_batteries>%d</run_on_batteries>\n"
        "   <run_if_user_active>%d</run_if_user_active>\n"
        "   <run_gpu_if_user_active>%d</run_gpu_if_user_active>\n"
        "   <suspend_if_no_recent_input>%f</suspend_if_no_recent_input>\n"
        "   <suspend_cpu_usage>%f</suspend_cpu_usage>\n"
        "   <start_hour>%f</start_hour>\n"
        "   <end_hour>%f</end_hour>\n"
        "   <net_start_hour>%f</net_start_hour>\n"
        "   <net_end_hour>%f</net_end_hour>\n"
        "   <leave_apps_in_memory>%d</leave_apps_in_memory>\n"
        "   <confirm_before_connecting>%d</confirm_before_connecting>\n"
        "   <hangup_if_dialed>%d</hangup_if_dialed>\n"
        "   <dont_verify_images>%d</dont_verify_images>\n"
        "   <work_buf_min_days>%f</work_buf_min_days>\n"
        "   <work_buf_additional_days>%f</work_buf_additional_days>\n"
        "   <max_ncpus_pct>%f</max_ncpus_pct>\n"
        "   <cpu_scheduling_period_minutes>%f</cpu_scheduling_period_minutes>\n"
        "   <disk_interval>%f</disk_interval>\n"
        "   <disk_max_used_gb>%f</disk_max_used_gb>\n"
        "   <disk_max_used_pct>%f</disk_max_used_pct>\n"
        "   <disk_min_free_gb>%f</disk_min_free_gb>\n"
        "   <vm_max_used_pct>%f</vm_max_used_pct>\n"
        "   <ram_max_used_busy_pct>%f</ram_max_used_busy_pct>\n"
        "   <ram_max_used_idle_pct>%f</ram_max_used_idle_pct>\n"
        "   <idle_time_to_run>%f</idle_time_to_run>\n"
        "   <max_bytes_sec_up>%f</max_bytes_sec_up>\n"
        "   <max_bytes_sec_down>%f</max_bytes_sec_down>\n"
        "   <cpu_usage_limit>%f</cpu_usage_limit>\n"
        "   <daily_xfer_limit_mb>%f</daily_xfer_limit_mb>\n"
        "   <daily_xfer_period_days>%d</daily_xfer_period_days>\n"
        "   <override_file_present>%d</override_file_present>\n"
        "   <network_wifi_only>%d</network_wifi_only>\n",
        source_project, mod_time, battery_charge_min_pct, battery_max_temperature,
        run_on_batteries ? 1 : 0, run_if_user_active ? 1 : 0, run_gpu_if_user_active ? 1 : 0,
        suspend_if_no_recent_input, suspend_cpu_usage, cpu_times.start_hour, cpu_times.end_hour,
        net_times.start_hour, net_times.end_hour, leave_apps_in_memory ? 1 : 0,
        confirm_before_connecting ? 1 : 0, hangup_if_dialed ? 1 : 0, dont_verify_images ? 1 : 0,
        work_buf_min_days, work_buf_additional_days, max_ncpus_pct, cpu_scheduling_period_minutes,
        disk_interval, disk_max_used_gb, disk_max_used_pct, disk_min_free_gb,
        vm_max_used_frac * 100, ram_max_used_busy_frac * 100, ram_max_used_idle_frac * 100,
        idle_time_to_run, max_bytes_sec_up, max_bytes_sec_down, cpu_usage_limit,
        daily_xfer_limit_mb, daily_xfer_period_days, override_file_present ? 1 : 0,
        network_wifi_only ? 1 : 0);
    // Zero is the default and is left out, so a reader that finds no element ends up with the same
    // value. write_subset differs here: it goes by the flag and does write a zero that was read.
    if (max_cpus) out.printf("   <max_cpus>%d</max_cpus>\n", max_cpus);
    // The days come last, behind the general hours that use the same element names; only the
    // enclosing day_prefs tells the two apart.
    write_day_prefs(out, cpu_times, net_times);
    out.printf("</global_preferences>\n");
    return 0;
}

// Writes the preferences whose flag is set, in the fixed order of the tests below and not in the
// order they were read. The flag decides, not the value, so a preference equal to its default is
// still written. source_project, mod_time and override_file_present, which write prints, have no
// test here and never appear. A preference added to the mask needs its own block here, or it is
// silently lost from this output.
int GLOBAL_PREFS::write_subset(TEXT_STREAM& out, const PREFS_READ_MASK& mask) const {
    // Without a single flag not even the enclosing tags are written, so the output stays empty.
    // Days that are set do not change this, since the mask alone is asked.
    if (!mask.any()) return 0;
    out.printf("<global_preferences>\n");
    if (mask.run_on_batteries) {
        out.printf("   <run_on_batteries>%d</run_on_batteries>\n", run_on_batteries ? 1 : 0);
    }
    // A flagged false has to appear as 0. Leaving the line out would not mean the same to a
    // reader, because parse prepares its own values for some absent flags.
    if (mask.run_if_user_active) {
        out.printf("   <run_if_user_active>%d</run_if_user_active>\n", run_if_user_active ? 1 : 0);
    }
    if (mask.run_gpu_if_user_active) {
        out.printf("   <run_gpu_if_user_active>%d</run_gpu_if_user_active>\n",
                   run_gpu_if_user_active ? 1 : 0);
    }
    if (mask.idle_time_to_run) {
        out.printf("   <idle_time_to_run>%f</idle_time_to_run>\n", idle_time_to_run);
    }
    if (mask.suspend_if_no_recent_input) {
        out.printf("   <suspend_if_no_recent_input>%f</suspend_if_no_recent_input>\n",
                   suspend_if_no_recent_input);
    }
    if (mask.suspend_cpu_usage) {
        out.printf("   <suspend_cpu_usage>%f</suspend_cpu_usage>\n", suspend_cpu_usage);
    }
    // These are the general hours of each schedule; the hours of single days are not tied to these
    // flags and follow at the end.
    if (mask.start_hour) out.printf("   <start_hour>%f</start_hour>\n", cpu_times.start_hour);
    if (mask.end_hour) out.printf("   <end_hour>%f</end_hour>\n", cpu_times.end_hour);
    if (mask.net_start_hour) {
        out.printf("   <net_start_hour>%f</net_start_hour>\n", net_times.start_hour);
    }
    if (mask.net_end_hour) out.printf("   <net_end_hour>%f</net_end_hour>\n", net_times.end_hour);
    if (mask.leave_apps_in_memory) {
        out.printf("   <leave_apps_in_memory>%d</leave_apps_in_memory>\n",
                   leave_apps_in_memory ? 1 : 0);
    }
    if (mask.battery_charge_min_pct) {
        out.printf("   <battery_charge_min_pct>%f</battery_charge_min_pct>\n",
                   battery_charge_min_pct);
    }
    if (mask.battery_max_temperature) {
        out.printf("   <battery_max_temperature>%f</battery_max_temperature>\n",
                   battery_max_temperature);
    }
    if (mask.confirm_before_connecting) {
        out.printf("   <confirm_before_connecting>%d</confirm_before_connecting>\n",
                   confirm_before_connecting ? 1 : 0);
    }
    if (mask.hangup_if_dialed) {
        out.printf("   <hangup_if_dialed>%d</hangup_if_dialed>\n", hangup_if_dialed ? 1 : 0);
    }
    if (mask.dont_verify_images) {
        out.printf("   <dont_verify_images>%d</dont_verify_images>\n", dont_verify_images ? 1 : 0);
    }
    if (mask.work_buf_min_days) {
        out.printf("   <work_buf_min_days>%f</work_buf_min_days>\n", work_buf_min_days);
    }
    if (mask.work_buf_additional_days) {
        out.printf("   <work_buf_additional_days>%f</work_buf_additional_days>\n",
                   work_buf_additional_days);
    }
    if (mask.max_ncpus_pct) out.printf("   <max_ncpus_pct>%f</max_ncpus_pct>\n", max_ncpus_pct);
    // Written even when zero. An input of -2 is clamped to 0 with its flag set, and comes out here
    // as 0.
    if (mask.max_cpus) out.printf("   <max_cpus>%d</max_cpus>\n", max_cpus);
    if (mask.cpu_scheduling_period_minutes) {
        out.printf("   <cpu_scheduling_period_minutes>%f</cpu_scheduling_period_minutes>\n",
                   cpu_scheduling_period_minutes);
    }
    if (mask.disk_interval) out.printf("   <disk_interval>%f</disk_interval>\n", disk_interval);
    if (mask.disk_max_used_gb) {
        out.printf("   <disk_max_used_gb>%f</disk_max_used_gb>\n", disk_max_used_gb);
    }
    if (mask.disk_max_used_pct) {
        out.printf("   <disk_max_used_pct>%f</disk_max_used_pct>\n", disk_max_used_pct);
    }
    if (mask.disk_min_free_gb) {
        out.printf("   <disk_min_free_gb>%f</disk_min_free_gb>\n", disk_min_free_gb);
    }
    if (mask.vm_max_used_pct) {
        // The mask member is named after the element and the value after the stored fraction, so
        // the factor of 100 is needed here as in write: a fraction of 0.6 gives 60.000000. The two
        // RAM limits below follow the same pattern.
        out.printf("   <vm_max_used_pct>%f</vm_max_used_pct>\n", vm_max_used_frac * 100);
    }
    if (mask.ram_max_used_busy_pct) {
        out.printf("   <ram_max_used_busy_pct>%f</ram_max_used_busy_pct>\n",
                   ram_max_used_busy_frac * 100);
    }
    if (mask.ram_max_used_idle_pct) {
        out.printf("   <ram_max_used_idle_pct>%f</ram_max_used_idle_pct>\n",
                   ram_max_used_idle_frac * 100);
    }
    if (mask.max_bytes_sec_up) {
        out.printf("   <max_bytes_sec_up>%f</max_bytes_sec_up>\n", max_bytes_sec_up);
    }
    if (mask.max_bytes_sec_down) {
        out.printf("   <max_bytes_sec_down>%f</max_bytes_sec_down>\n", max_bytes_sec_down);
    }
    if (mask.cpu_usage_limit) {
        out.printf("   <cpu_usage_limit>%f</cpu_usage_limit>\n", cpu_usage_limit);
    }
    if (mask.daily_xfer_limit_mb) {
        out.printf("   <daily_xfer_limit_mb>%f</daily_xfer_limit_mb>\n", daily_xfer_limit_mb);
    }
    if (mask.daily_xfer_period_days) {
        out.printf("   <daily_xfer_period_days>%d</daily_xfer_period_days>\n",
                   daily_xfer_period_days);
    }
    // Absence and 0 differ for this one: parse prepares true when the element is missing, so an
    // explicit 0 is what keeps a false preference false.
    if (mask.network_wifi_only) {
        out.printf("   <network_wifi_only>%d</network_wifi_only>\n", network_wifi_only ? 1 : 0);
    }
    // Days have no flag of their own. Once one flag is set, all days present in either schedule
    // are written.
    write_day_prefs(out, cpu_times, net_times);
    out.printf("</global_preferences>\n");
    return 0;
}
