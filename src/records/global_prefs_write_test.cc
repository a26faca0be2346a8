/*
 * Checks the exact text that GLOBAL_PREFS writes and that parse can take it back. The helpers
 * write into a memory buffer and return it as a string, so whole outputs can be compared,
 * including order and spacing. The round trip fills one object, writes it, parses the text into a
 * second object and compares both the fields and the text written again. The remaining tests look
 * at write_subset, where the mask filled by a parse decides which lines appear.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/text/mfile.h"
#include "lib/text/text_stream.h"
#include "lib/xml/xml_test_util.h"
#include "records/global_prefs.h"

namespace {

// The string is built from buffer and length, copying the text before the buffer goes out of
// scope. A failed check on the return code marks the test as failed but lets it continue.
std::string written(const GLOBAL_PREFS& prefs) {
    MFILE mf;
    TEXT_STREAM out;
    out.init_mfile(mf);
    EXPECT_EQ(prefs.write(out), 0);
    return std::string(mf.buf, mf.len);
}

// Same path as written, but the mask selects the lines; a mask without flags gives an empty
// string.
std::string written_subset(const GLOBAL_PREFS& prefs, const PREFS_READ_MASK& mask) {
    MFILE mf;
    TEXT_STREAM out;
    out.init_mfile(mf);
    EXPECT_EQ(prefs.write_subset(out, mask), 0);
    return std::string(mf.buf, mf.len);
}

// Passes no venue and drops the venue result, since the texts in these tests have none. The caller
// gets the return code to check for itself.
int parse(const std::string& xml, GLOBAL_PREFS& prefs, PREFS_READ_MASK& mask) {
    XML_INPUT in(xml);
    bool found = false;
    return prefs.parse(in.reader, "", found, mask);
}

// Holds the full text for an untouched object. There is no max_cpus line, because its default of 0
// is left out, and no day block. The three shares stored as fractions show up as percentages, for
// example 50.000000 for a busy share of 0.5.
const char kDefaultsWritten[] =
    "<global_preferences>\n"
    "   <source_project></source_project>\n"
    "   <mod_time>0.000000</mod_time>\n"
    "   <battery_charge_min_pct>90.000000</battery_charge_min_pct>\n"
    "   <battery_max_temperature>40.000000</battery_max_temperature>\n"
    "   <run_on_batteries>0</run_on_batteries>\n"
    "   <run_if_user_active>1</run_if_user_active>\n"
    "   <run_gpu_if_user_active>0</run_gpu_if_user_active>\n"
    "   <suspend_if_no_recent_input>0.000000</suspend_if_no_recent_input>\n"
    "   <suspend_cpu_usage>25.000000</suspend_cpu_usage>\n"
    "   <start_hour>0.000000</start_hour>\n"
    "   <end_hour>0.000000</end_hour>\n"
    "   <net_start_hour>0.000000</net_start_hour>\n"
    "   <net_end_hour>0.000000</net_end_hour>\n"
    "   <leave_apps_in_memory>0</leave_apps_in_memory>\n"
    "   <confirm_before_connecting>1</confirm_before_connecting>\n"
    "   <hangup_if_dialed>0</hangup_if_dialed>\n"
    "   <dont_verify_images>0</dont_verify_images>\n"
    "   <work_buf_min_days>0.100000</work_buf_min_days>\n"
    "   <work_buf_additional_days>0.500000</work_buf_additional_days>\n"
    "   <max_ncpus_pct>0.000000</max_ncpus_pct>\n"
    "   <cpu_scheduling_period_minutes>60.000000</cpu_scheduling_period_minutes>\n"
    "   <disk_interval>60.000000</disk_interval>\n"
    "   <disk_max_used_gb>0.000000</disk_max_used_gb>\n"
    "   <disk_max_used_pct>90.000000</disk_max_used_pct>\n"
    "   <disk_min_free_gb>0.100000</disk_min_free_gb>\n"
    "   <vm_max_used_pct>75.000000</vm_max_used_pct>\n"
    "   <ram_max_used_busy_pct>50.000000</ram_max_used_busy_pct>\n"
    "   <ram_max_used_idle_pct>90.000000</ram_max_used_idle_pct>\n"
    "   <idle_time_to_run>3.000000</idle_time_to_run>\n"
    "   <max_bytes_sec_up>0.000000</max_bytes_sec_up>\n"
    "   <max_bytes_sec_down>0.000000</max_bytes_sec_down>\n"
    "   <cpu_usage_limit>100.000000</cpu_usage_limit>\n"
    "   <daily_xfer_limit_mb>0.000000</daily_xfer_limit_mb>\n"
    "   <daily_xfer_period_days>0</daily_xfer_period_days>\n"
    "   <override_file_present>0</override_file_present>\n"
    "   <network_wifi_only>0</network_wifi_only>\n"
    "</global_preferences>\n";

TEST(GlobalPrefsWrite, WritesTheDefaults) {
    GLOBAL_PREFS prefs;
    // Any change to a default, to the order of elements or to the number of decimals shows up
    // here.
    EXPECT_EQ(written(prefs), kDefaultsWritten);
}

TEST(GlobalPrefsWrite, WritesMaxCpusThenTheDaysAtTheEnd) {
    GLOBAL_PREFS prefs;
    prefs.max_cpus = 2;
    // Day 1 is in both schedules and must share one block; day 4 is only in the network schedule
    // and must come without CPU hours. The value 23.999 checks the rounding to two decimals, which
    // gives 24.00.
    prefs.cpu_times.set_day(1, 8.5, 17.25);
    prefs.net_times.set_day(1, 0, 6);
    prefs.net_times.set_day(4, 22, 23.999);
    std::string text = written(prefs);
    // Starts with the last line that is always written, which pins max_cpus directly behind it and
    // the days behind that.
    const std::string tail =
        "   <network_wifi_only>0</network_wifi_only>\n"
        "   <max_cpus>2</max_cpus>\n"
        "   <day_prefs>\n"
        "      <day_of_week>1</day_of_week>\n"
        "      <start_hour>8.50</start_hour>\n"
        "      <end_hour>17.25</end_hour>\n"
        "      <net_start_hour>0.00</net_start_hour>\n"
        "      <net_end_hour>6.00</net_end_hour>\n"
        "   </day_prefs>\n"
        "   <day_prefs>\n"
        "      <day_of_week>4</day_of_week>\n"
        "      <net_start_hour>22.00</net_start_hour>\n"
        "      <net_end_hour>24.00</net_end_hour>\n"
        "   </day_prefs>\n"
        "</global_preferences>\n";
    // Stops the test if the text is too short. Otherwise the unsigned subtraction below would wrap
    // round to a huge position and substr would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(GlobalPrefsWrite, WrittenPrefsReadBackTheSame) {
    // Values are chosen to differ from the default or from what parse prepares, so that a lost
    // element is noticed. confirm_before_connecting is true like its default, but an absent
    // element would be read as false.
    GLOBAL_PREFS a;
    // Lies in the past, so parse keeps it instead of replacing it with the current time, and its
    // fraction survives six decimals exactly.
    a.mod_time = 1600000000.25;
    a.battery_charge_min_pct = 80;
    a.battery_max_temperature = 45.5;
    a.confirm_before_connecting = true;
    a.cpu_scheduling_period_minutes = 30;
    a.cpu_times.start_hour = 7.5;
    a.cpu_times.end_hour = 19;
    // Day hours need to fit in two decimals, or they would come back rounded and the exact
    // comparison below would fail.
    a.cpu_times.set_day(0, 1.25, 2.5);
    a.cpu_times.set_day(2, 9, 17);
    a.cpu_usage_limit = 80;
    a.daily_xfer_limit_mb = 1000;
    a.daily_xfer_period_days = 7;
    a.disk_interval = 120;
    a.disk_max_used_gb = 20;
    a.disk_max_used_pct = 50;
    a.disk_min_free_gb = 2.5;
    a.dont_verify_images = true;
    a.hangup_if_dialed = true;
    a.idle_time_to_run = 5;
    a.leave_apps_in_memory = true;
    a.max_bytes_sec_down = 100000;
    a.max_bytes_sec_up = 50000;
    a.max_cpus = 4;
    a.max_ncpus_pct = 75;
    // A span may end at a smaller hour than it starts, here 23 to 6, and so may that of a single
    // day, 20 to 8. Both have to come back unswapped.
    a.net_times.start_hour = 23;
    a.net_times.end_hour = 6;
    a.net_times.set_day(0, 3, 4);
    a.net_times.set_day(5, 20, 8);
    a.network_wifi_only = true;
    a.ram_max_used_busy_frac = 0.35;
    a.ram_max_used_idle_frac = 0.6;
    a.run_gpu_if_user_active = true;
    a.run_if_user_active = false;
    a.run_on_batteries = true;
    a.suspend_cpu_usage = 40;
    a.suspend_if_no_recent_input = 15;
    a.vm_max_used_frac = 0.8;
    a.work_buf_additional_days = 1.5;
    a.work_buf_min_days = 0.25;
    strcpy(a.source_project, "http://project.example/");

    GLOBAL_PREFS b;
    PREFS_READ_MASK mask;
    // Ends the test on failure, since comparing a half-read object would only add noise.
    ASSERT_EQ(parse(written(a), b, mask), 0);

    EXPECT_EQ(b.mod_time, a.mod_time);
    EXPECT_EQ(b.battery_charge_min_pct, a.battery_charge_min_pct);
    EXPECT_EQ(b.battery_max_temperature, a.battery_max_temperature);
    EXPECT_EQ(b.confirm_before_connecting, a.confirm_before_connecting);
    EXPECT_EQ(b.cpu_scheduling_period_minutes, a.cpu_scheduling_period_minutes);
    EXPECT_EQ(b.cpu_usage_limit, a.cpu_usage_limit);
    EXPECT_EQ(b.daily_xfer_limit_mb, a.daily_xfer_limit_mb);
    EXPECT_EQ(b.daily_xfer_period_days, a.daily_xfer_period_days);
    EXPECT_EQ(b.disk_interval, a.disk_interval);
    EXPECT_EQ(b.disk_max_used_gb, a.disk_max_used_gb);
    EXPECT_EQ(b.disk_max_used_pct, a.disk_max_used_pct);
    EXPECT_EQ(b.disk_min_free_gb, a.disk_min_free_gb);
    EXPECT_EQ(b.dont_verify_images, a.dont_verify_images);
    EXPECT_EQ(b.hangup_if_dialed, a.hangup_if_dialed);
    EXPECT_EQ(b.idle_time_to_run, a.idle_time_to_run);
    EXPECT_EQ(b.leave_apps_in_memory, a.leave_apps_in_memory);
    EXPECT_EQ(b.max_bytes_sec_down, a.max_bytes_sec_down);
    EXPECT_EQ(b.max_bytes_sec_up, a.max_bytes_sec_up);
    EXPECT_EQ(b.max_cpus, a.max_cpus);
    EXPECT_EQ(b.max_ncpus_pct, a.max_ncpus_pct);
    EXPECT_EQ(b.network_wifi_only, a.network_wifi_only);
    // The fractions go through a multiplication and a division by 100, 0.35 as 35.000000 and back,
    // so a tiny rounding difference is allowed. The other numbers are written unscaled and
    // compared exactly.
    EXPECT_DOUBLE_EQ(b.ram_max_used_busy_frac, a.ram_max_used_busy_frac);
    EXPECT_DOUBLE_EQ(b.ram_max_used_idle_frac, a.ram_max_used_idle_frac);
    EXPECT_DOUBLE_EQ(b.vm_max_used_frac, a.vm_max_used_frac);
    EXPECT_EQ(b.run_gpu_if_user_active, a.run_gpu_if_user_active);
    EXPECT_EQ(b.run_if_user_active, a.run_if_user_active);
    EXPECT_EQ(b.run_on_batteries, a.run_on_batteries);
    EXPECT_EQ(b.suspend_cpu_usage, a.suspend_cpu_usage);
    EXPECT_EQ(b.suspend_if_no_recent_input, a.suspend_if_no_recent_input);
    EXPECT_EQ(b.work_buf_additional_days, a.work_buf_additional_days);
    EXPECT_EQ(b.work_buf_min_days, a.work_buf_min_days);
    EXPECT_STREQ(b.source_project, a.source_project);
    // Runs the same checks on both schedules. Pointers are paired so that the originals are
    // compared and not copies.
    for (const auto& pair :
         {std::make_pair(&a.cpu_times, &b.cpu_times), std::make_pair(&a.net_times, &b.net_times)}) {
        const HOUR_SCHEDULE& x = *pair.first;
        const HOUR_SCHEDULE& y = *pair.second;
        EXPECT_EQ(y.start_hour, x.start_hour);
        EXPECT_EQ(y.end_hour, x.end_hour);
        for (int day = 0; day < 7; day++) {
            // Days that were never set are compared as well, so a span that lands on the wrong day
            // is noticed on both days.
            EXPECT_EQ(y.days[day].present, x.days[day].present) << day;
            EXPECT_EQ(y.days[day].start_hour, x.days[day].start_hour) << day;
            EXPECT_EQ(y.days[day].end_hour, x.days[day].end_hour) << day;
        }
    }
    // Everything written is read back with its flag, and the text is stable.
    PREFS_READ_MASK all;
    memset((void*)&all, 1, sizeof(all));  // every flag true
    // If parse had left a flag clear that write_subset asks for, the text on the left would lack
    // that line.
    EXPECT_EQ(written_subset(b, mask), written_subset(b, all));
    EXPECT_EQ(written(b), written(a));
}

TEST(GlobalPrefsWrite, WriteSubsetWithoutFlagsWritesNothing) {
    GLOBAL_PREFS prefs;
    // Shows that a day on its own does not cause any output.
    prefs.cpu_times.set_day(1, 2, 3);
    PREFS_READ_MASK mask;
    EXPECT_EQ(written_subset(prefs, mask), "");
}

// Fills the mask by parsing instead of setting flags by hand, so the reader's rules about what
// counts as read take part. The negative transfer limit is dropped and mod_time has no flag, so
// neither is in the expected text.
TEST(GlobalPrefsWrite, WriteSubsetWritesTheFlaggedLinesInItsOrder) {
    GLOBAL_PREFS prefs;
    PREFS_READ_MASK mask;
    // Given in another order than write_subset's; unflagged values stay out.
    ASSERT_EQ(parse("<global_preferences>\n"
                    "<network_wifi_only>0</network_wifi_only>\n"
                    "<ram_max_used_busy_pct>40</ram_max_used_busy_pct>\n"
                    "<max_cpus>3</max_cpus>\n"
                    "<daily_xfer_limit_mb>-4</daily_xfer_limit_mb>\n"
                    "<mod_time>12</mod_time>\n"
                    "<end_hour>18</end_hour>\n"
                    "<run_on_batteries/>\n"
                    "<day_prefs><day_of_week>5</day_of_week><start_hour>1</start_hour>"
                    "<end_hour>2</end_hour></day_prefs>\n"
                    "</global_preferences>\n",
                    prefs, mask),
              0);
    // The general end_hour 18 and the day's end_hour 2 stay apart, although they share an element
    // name. They also differ in decimals, 18.000000 against 2.00. The busy share of 40 is stored
    // as 0.4 and comes out as 40.000000.
    EXPECT_EQ(written_subset(prefs, mask),
              "<global_preferences>\n"
              "   <run_on_batteries>1</run_on_batteries>\n"
              "   <end_hour>18.000000</end_hour>\n"
              "   <max_cpus>3</max_cpus>\n"
              "   <ram_max_used_busy_pct>40.000000</ram_max_used_busy_pct>\n"
              "   <network_wifi_only>0</network_wifi_only>\n"
              "   <day_prefs>\n"
              "      <day_of_week>5</day_of_week>\n"
              "      <start_hour>1.00</start_hour>\n"
              "      <end_hour>2.00</end_hour>\n"
              "   </day_prefs>\n"
              "</global_preferences>\n");
}

}  // namespace
