/*
 * Feeds XML text to GLOBAL_PREFS::parse and checks the values stored, the flags set in
 * PREFS_READ_MASK, the return code and the text left unread. Most tests go through the parse
 * helpers, which build a fresh reader for each text and hand everything back in one PARSED. A
 * table covers values that are changed or dropped while being read, and separate tests cover
 * flags, unknown elements, venues and input that stops early. The last tests go through parse_file
 * with files in a temporary directory. The expectations keep apart the defaults of a new
 * GLOBAL_PREFS and the values that parse prepares before it reads.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/text/error_codes.h"
#include "lib/util/clock.h"
#include "lib/xml/xml_test_util.h"
#include "records/global_prefs.h"
#include "support/temp_dir_test.h"

namespace {

// Result of one parse, held by value so that a test can look at it after the reader is gone.
struct PARSED {
    GLOBAL_PREFS prefs;
    PREFS_READ_MASK mask;
    bool found_venue = false;
    int retval = 0;
    std::string rest;  // what the parse left unread
};

// The unread text is fetched before returning because the XML_INPUT is local and ends with this
// call. An empty venue stands for a host without one.
PARSED parse(const std::string& xml, const char* venue = "") {
    PARSED p;
    XML_INPUT in(xml);
    p.retval = p.prefs.parse(in.reader, venue, p.found_venue, p.mask);
    p.rest = in.rest();
    return p;
}

// Puts a newline after the end tag, so a parse that stops right behind that tag leaves exactly
// "\n" in rest.
PARSED parse_body(const std::string& body, const char* venue = "") {
    return parse("<global_preferences>\n" + body + "\n</global_preferences>\n", venue);
}

// One table row: an element, the value it should produce and the flag it should or should not set.
// The getter returns double so that int and double fields fit the same table; the pointer to
// member lets the loop both read the flag and clear it in a copy.
struct ADJUST_CASE {
    const char* xml;
    double (*field)(const GLOBAL_PREFS&);
    double expected;
    bool PREFS_READ_MASK::*flag;
    bool flag_set;
};

// The lambda captures nothing, which is what allows it to convert to the plain function pointer in
// ADJUST_CASE.
#define FIELD(expr) [](const GLOBAL_PREFS& p) -> double { return p.expr; }

TEST(GlobalPrefsParse, AdjustsValuesAsTheyAreRead) {
    // Zero is not treated alike everywhere: a RAM share of 0 becomes 1.0, while a vm share of 0
    // stays 0. A scheduling period of 0 or 0.00009 becomes 60, but 0.5 is kept. Percentages are
    // stored as fractions where the field ends in _frac, so 40 gives 0.4, whereas max_ncpus_pct
    // and cpu_usage_limit stay on the 0 to 100 scale and are clamped to it. Integers may be
    // hexadecimal: 0x10 gives 16.
    const ADJUST_CASE cases[] = {
        {"<ram_max_used_busy_pct>0</ram_max_used_busy_pct>", FIELD(ram_max_used_busy_frac), 1.0,
         &PREFS_READ_MASK::ram_max_used_busy_pct, true},
        {"<ram_max_used_busy_pct>40</ram_max_used_busy_pct>", FIELD(ram_max_used_busy_frac), 0.4,
         &PREFS_READ_MASK::ram_max_used_busy_pct, true},
        {"<ram_max_used_idle_pct>0</ram_max_used_idle_pct>", FIELD(ram_max_used_idle_frac), 1.0,
         &PREFS_READ_MASK::ram_max_used_idle_pct, true},
        {"<ram_max_used_idle_pct>95</ram_max_used_idle_pct>", FIELD(ram_max_used_idle_frac), 0.95,
         &PREFS_READ_MASK::ram_max_used_idle_pct, true},
        {"<vm_max_used_pct>60</vm_max_used_pct>", FIELD(vm_max_used_frac), 0.6,
         &PREFS_READ_MASK::vm_max_used_pct, true},
        {"<vm_max_used_pct>0</vm_max_used_pct>", FIELD(vm_max_used_frac), 0,
         &PREFS_READ_MASK::vm_max_used_pct, true},
        {"<cpu_scheduling_period_minutes>0</cpu_scheduling_period_minutes>",
         FIELD(cpu_scheduling_period_minutes), 60, &PREFS_READ_MASK::cpu_scheduling_period_minutes,
         true},
        {"<cpu_scheduling_period_minutes>0.00009</cpu_scheduling_period_minutes>",
         FIELD(cpu_scheduling_period_minutes), 60, &PREFS_READ_MASK::cpu_scheduling_period_minutes,
         true},
        {"<cpu_scheduling_period_minutes>0.5</cpu_scheduling_period_minutes>",
         FIELD(cpu_scheduling_period_minutes), 0.5, &PREFS_READ_MASK::cpu_scheduling_period_minutes,
         true},
        {"<max_ncpus_pct>250</max_ncpus_pct>", FIELD(max_ncpus_pct), 100,
         &PREFS_READ_MASK::max_ncpus_pct, true},
        {"<max_ncpus_pct>-3</max_ncpus_pct>", FIELD(max_ncpus_pct), 0,
         &PREFS_READ_MASK::max_ncpus_pct, true},
        {"<max_ncpus_pct>50</max_ncpus_pct>", FIELD(max_ncpus_pct), 50,
         &PREFS_READ_MASK::max_ncpus_pct, true},
        {"<cpu_usage_limit>-5</cpu_usage_limit>", FIELD(cpu_usage_limit), 0,
         &PREFS_READ_MASK::cpu_usage_limit, true},
        {"<cpu_usage_limit>101</cpu_usage_limit>", FIELD(cpu_usage_limit), 100,
         &PREFS_READ_MASK::cpu_usage_limit, true},
        {"<max_cpus>-2</max_cpus>", FIELD(max_cpus), 0, &PREFS_READ_MASK::max_cpus, true},
        {"<max_cpus>0x10</max_cpus>", FIELD(max_cpus), 16, &PREFS_READ_MASK::max_cpus, true},
        {"<disk_interval>-1</disk_interval>", FIELD(disk_interval), 0,
         &PREFS_READ_MASK::disk_interval, true},
        {"<max_bytes_sec_up>-100</max_bytes_sec_up>", FIELD(max_bytes_sec_up), 0,
         &PREFS_READ_MASK::max_bytes_sec_up, true},
        {"<max_bytes_sec_down>-100</max_bytes_sec_down>", FIELD(max_bytes_sec_down), 0,
         &PREFS_READ_MASK::max_bytes_sec_down, true},
        {"<work_buf_min_days>-1</work_buf_min_days>", FIELD(work_buf_min_days), 0,
         &PREFS_READ_MASK::work_buf_min_days, true},
        {"<work_buf_additional_days>-1</work_buf_additional_days>", FIELD(work_buf_additional_days),
         0, &PREFS_READ_MASK::work_buf_additional_days, true},
        // Negative transfer limits are dropped, not clamped: no flag.
        {"<daily_xfer_limit_mb>-1</daily_xfer_limit_mb>", FIELD(daily_xfer_limit_mb), 0,
         &PREFS_READ_MASK::daily_xfer_limit_mb, false},
        {"<daily_xfer_limit_mb>500</daily_xfer_limit_mb>", FIELD(daily_xfer_limit_mb), 500,
         &PREFS_READ_MASK::daily_xfer_limit_mb, true},
        {"<daily_xfer_period_days>-7</daily_xfer_period_days>", FIELD(daily_xfer_period_days), 0,
         &PREFS_READ_MASK::daily_xfer_period_days, false},
        {"<daily_xfer_period_days>7</daily_xfer_period_days>", FIELD(daily_xfer_period_days), 7,
         &PREFS_READ_MASK::daily_xfer_period_days, true},
        // A value that does not convert is skipped and leaves the default.
        {"<cpu_usage_limit>half</cpu_usage_limit>", FIELD(cpu_usage_limit), 100,
         &PREFS_READ_MASK::cpu_usage_limit, false},
        {"<max_cpus>2.5</max_cpus>", FIELD(max_cpus), 0, &PREFS_READ_MASK::max_cpus, false},
        {"<start_hour>7.5</start_hour>", FIELD(cpu_times.start_hour), 7.5,
         &PREFS_READ_MASK::start_hour, true},
        {"<end_hour>18</end_hour>", FIELD(cpu_times.end_hour), 18, &PREFS_READ_MASK::end_hour,
         true},
        {"<net_start_hour>1</net_start_hour>", FIELD(net_times.start_hour), 1,
         &PREFS_READ_MASK::net_start_hour, true},
        {"<net_end_hour>5</net_end_hour>", FIELD(net_times.end_hour), 5,
         &PREFS_READ_MASK::net_end_hour, true},
    };
    for (const ADJUST_CASE& c : cases) {
        // The element after the one under test must still be read.
        PARSED p = parse_body(std::string(c.xml) + "<suspend_cpu_usage>7</suspend_cpu_usage>");
        EXPECT_EQ(p.retval, 0) << c.xml;
        // Compares with a tolerance of a few units in the last place, since a fraction such as
        // 0.95 is derived from a percentage and may be rounded.
        EXPECT_DOUBLE_EQ(c.field(p.prefs), c.expected) << c.xml;
        // A clamped value still counts as read: cpu_usage_limit 101 is stored as 100 with its flag
        // set, while "half" also ends at 100 but only because the default stayed, so its flag is
        // clear.
        EXPECT_EQ(p.mask.*c.flag, c.flag_set) << c.xml;
        EXPECT_EQ(p.prefs.suspend_cpu_usage, 7) << c.xml;
        // With the tested flag and the trailing element's flag cleared in a copy, nothing may
        // remain. This catches an element that sets a neighbour's flag, for instance idle for
        // busy.
        PREFS_READ_MASK others = p.mask;
        others.*c.flag = false;
        others.suspend_cpu_usage = false;
        EXPECT_FALSE(others.any()) << c.xml;
    }
}

// The clock is read on both sides of the parse because the exact moment used for the replacement
// is unknown; the result has to lie between the two readings.
TEST(GlobalPrefsParse, FutureModTimeBecomesNow) {
    double before = now_seconds();
    PARSED p = parse_body("<mod_time>" + std::to_string(before + 86400 * 365) + "</mod_time>");
    double after = now_seconds();
    EXPECT_EQ(p.retval, 0);
    EXPECT_GE(p.prefs.mod_time, before);
    EXPECT_LE(p.prefs.mod_time, after);

    // A time in the past is kept as it is, here with a fraction that a double holds exactly. It
    // sets no flag in the mask.
    PARSED past = parse_body("<mod_time>1600000000.5</mod_time>");
    EXPECT_EQ(past.prefs.mod_time, 1600000000.5);
    EXPECT_FALSE(past.mask.any());
}

// Three flags have a prepared value opposite to their default: network_wifi_only goes from false
// to true, the other two from true to false. An element that is merely absent therefore changes
// them, although no flag in the mask is set.
TEST(GlobalPrefsParse, AbsentFlagsTakeTheirPreparedValues) {
    GLOBAL_PREFS defaults;
    EXPECT_TRUE(defaults.run_if_user_active);
    EXPECT_TRUE(defaults.confirm_before_connecting);
    EXPECT_FALSE(defaults.network_wifi_only);

    PARSED p = parse("<global_preferences></global_preferences>");
    EXPECT_EQ(p.retval, 0);
    EXPECT_TRUE(p.prefs.network_wifi_only);
    EXPECT_FALSE(p.prefs.run_if_user_active);
    EXPECT_FALSE(p.prefs.confirm_before_connecting);
    EXPECT_FALSE(p.mask.any());
    // Values that are not flags keep their defaults.
    EXPECT_EQ(p.prefs.cpu_usage_limit, 100);
    EXPECT_EQ(p.prefs.ram_max_used_busy_frac, 0.5);
}

// Accepts an empty element, with or without a space before the slash, as true, and 1 or 0 as the
// value. An empty pair of tags and the word "yes" are no flags, so they leave both the value and
// the mask untouched.
TEST(GlobalPrefsParse, ReadsFlagsInEveryForm) {
    PARSED p = parse_body(
        "<run_on_batteries/>\n"
        "<run_if_user_active>1</run_if_user_active>\n"
        "<network_wifi_only>0</network_wifi_only>\n"
        "<hangup_if_dialed />\n"
        "<host_specific>1</host_specific>\n"
        // Not a flag: nothing stored, and what follows is still read.
        "<dont_verify_images></dont_verify_images>\n"
        "<leave_apps_in_memory>yes</leave_apps_in_memory>\n"
        "<max_cpus>3</max_cpus>");
    EXPECT_EQ(p.retval, 0);
    EXPECT_TRUE(p.prefs.run_on_batteries);
    EXPECT_TRUE(p.prefs.run_if_user_active);
    EXPECT_FALSE(p.prefs.network_wifi_only);
    EXPECT_TRUE(p.prefs.hangup_if_dialed);
    EXPECT_TRUE(p.prefs.host_specific);
    EXPECT_FALSE(p.prefs.dont_verify_images);
    EXPECT_FALSE(p.prefs.leave_apps_in_memory);
    EXPECT_EQ(p.prefs.max_cpus, 3);
    EXPECT_TRUE(p.mask.run_on_batteries);
    EXPECT_TRUE(p.mask.run_if_user_active);
    // An explicit 0 is a value that was read, so the mask is set although the preference is false.
    EXPECT_TRUE(p.mask.network_wifi_only);
    EXPECT_TRUE(p.mask.hangup_if_dialed);
    EXPECT_FALSE(p.mask.dont_verify_images);
    EXPECT_FALSE(p.mask.leave_apps_in_memory);
    EXPECT_EQ(p.rest, "\n");  // read up to </global_preferences>, no further
}

// The entity &amp; arrives decoded as a plain ampersand. The unknown element contains another of
// the same name, so skipping has to follow the nesting to the outer end tag before max_cpus 2 is
// read.
TEST(GlobalPrefsParse, ReadsTextsAndSkipsUnknownElementsWhole) {
    PARSED p = parse_body(
        "<source_project>http://a.example/?x=1&amp;y=2</source_project>\n"
        "<source_scheduler>http://a.example/cgi</source_scheduler>\n"
        "<extra><max_cpus>9</max_cpus><extra>x</extra></extra>\n"
        "<max_cpus>2</max_cpus>");
    EXPECT_EQ(p.retval, 0);
    EXPECT_STREQ(p.prefs.source_project, "http://a.example/?x=1&y=2");
    EXPECT_STREQ(p.prefs.source_scheduler, "http://a.example/cgi");
    EXPECT_EQ(p.prefs.max_cpus, 2);
}

TEST(GlobalPrefsParse, StartsBehindOrBeforeTheStartTag) {
    XML_INPUT in("<global_preferences><max_cpus>4</max_cpus></global_preferences>");
    // Moves the reader on before parse sees it, unlike the helper above, which passes a reader
    // that has not been started.
    ASSERT_TRUE(in.start());
    GLOBAL_PREFS prefs;
    PREFS_READ_MASK mask;
    // Starts as true so that the check below proves parse writes false itself when no venue
    // matches.
    bool found = true;
    EXPECT_EQ(prefs.parse(in.reader, "", found, mask), 0);
    EXPECT_EQ(prefs.max_cpus, 4);
    EXPECT_FALSE(found);
}

// The venues overlap the general part on cpu_usage_limit, so the value tells which part was used:
// 50 general, 70 home, 20 work, 10 for the venue without a name. disk_interval comes last to show
// whether reading went on behind the venues.
const char kVenues[] =
    "<global_preferences>\n"
    "   <run_on_batteries>1</run_on_batteries>\n"
    "   <cpu_usage_limit>50</cpu_usage_limit>\n"
    "   <max_cpus>3</max_cpus>\n"
    "   <venue name=\"home\">\n"
    "      <cpu_usage_limit>70</cpu_usage_limit>\n"
    "      <network_wifi_only>0</network_wifi_only>\n"
    "   </venue>\n"
    "   <venue name=\"work\">\n"
    "      <cpu_usage_limit>20</cpu_usage_limit>\n"
    "   </venue>\n"
    "   <venue>\n"
    "      <cpu_usage_limit>10</cpu_usage_limit>\n"
    "   </venue>\n"
    "   <disk_interval>5</disk_interval>\n"
    "</global_preferences>\n";

TEST(GlobalPrefsParse, WithoutAMatchingVenueIgnoresEveryVenue) {
    // The empty name must not match the venue that has no name attribute; if it did,
    // cpu_usage_limit would be 10 instead of 50.
    for (const char* venue : {"", "office"}) {
        PARSED p = parse(kVenues, venue);
        EXPECT_EQ(p.retval, 0) << venue;
        EXPECT_FALSE(p.found_venue) << venue;
        EXPECT_EQ(p.prefs.cpu_usage_limit, 50) << venue;
        EXPECT_TRUE(p.prefs.run_on_batteries) << venue;
        EXPECT_TRUE(p.prefs.network_wifi_only) << venue;
        EXPECT_EQ(p.prefs.max_cpus, 3) << venue;
        EXPECT_EQ(p.prefs.disk_interval, 5) << venue;
        EXPECT_FALSE(p.mask.network_wifi_only) << venue;
        EXPECT_EQ(p.rest, "\n") << venue;
    }
}

// A matching venue is not laid over the general preferences but takes their place. max_cpus 3 was
// read before the venue, yet the result is 0.
TEST(GlobalPrefsParse, HostVenueReplacesEverythingAndEndsTheRead) {
    PARSED p = parse(kVenues, "home");
    EXPECT_EQ(p.retval, 0);
    EXPECT_TRUE(p.found_venue);
    EXPECT_EQ(p.prefs.cpu_usage_limit, 70);
    EXPECT_FALSE(p.prefs.network_wifi_only);
    // Read before the venue: back to the prepared defaults, flags cleared.
    EXPECT_FALSE(p.prefs.run_on_batteries);
    EXPECT_EQ(p.prefs.max_cpus, 0);
    EXPECT_FALSE(p.mask.run_on_batteries);
    EXPECT_FALSE(p.mask.max_cpus);
    EXPECT_TRUE(p.mask.cpu_usage_limit);
    EXPECT_TRUE(p.mask.network_wifi_only);
    // After the venue: not read.
    EXPECT_EQ(p.prefs.disk_interval, 60);
    // The first tag still unread is the next venue, so the parse stopped behind the end tag of the
    // matching one.
    EXPECT_EQ(p.rest.find("<venue name=\"work\">"), p.rest.find('<')) << p.rest;

    PARSED work = parse(kVenues, "work");
    EXPECT_TRUE(work.found_venue);
    EXPECT_EQ(work.prefs.cpu_usage_limit, 20);
    // This venue does not name the element, so the prepared true shows, not the false given in the
    // home venue.
    EXPECT_TRUE(work.prefs.network_wifi_only);
}

TEST(GlobalPrefsParse, InputEndingEarlyFailsAndKeepsWhatWasRead) {
    // The text ends between elements, inside an element that was just opened, and inside a
    // day_prefs block.
    const char* cut[] = {
        "<global_preferences><cpu_usage_limit>40</cpu_usage_limit><max_cpus>2</max_cpus>",
        "<global_preferences><cpu_usage_limit>40</cpu_usage_limit><max_cpus>2</max_cpus>"
        "<disk_interval>",
        "<global_preferences><cpu_usage_limit>40</cpu_usage_limit><max_cpus>2</max_cpus>"
        "<day_prefs><day_of_week>1</day_of_week>",
    };
    for (const char* xml : cut) {
        PARSED p = parse(xml);
        EXPECT_EQ(p.retval, ERR_XML_PARSE) << xml;
        EXPECT_EQ(p.prefs.cpu_usage_limit, 40) << xml;
        EXPECT_EQ(p.prefs.max_cpus, 2) << xml;
        EXPECT_TRUE(p.mask.max_cpus) << xml;
    }
    // The venue is reported as found even though its end tag never comes, because the match is
    // made at its start tag.
    PARSED venue = parse("<global_preferences><venue name=\"home\"><max_cpus>2</max_cpus>", "home");
    EXPECT_EQ(venue.retval, ERR_XML_PARSE);
    EXPECT_TRUE(venue.found_venue);
    EXPECT_EQ(venue.prefs.max_cpus, 2);
}

class GlobalPrefsFile : public TempDirTest {};

TEST_F(GlobalPrefsFile, ParsesAFile) {
    write_file("prefs.xml",
               "<global_preferences>\n<max_cpus>6</max_cpus>\n<venue name=\"home\">\n"
               "<disk_interval>9</disk_interval>\n</venue>\n</global_preferences>\n");
    GLOBAL_PREFS prefs;
    bool found = false;
    // This call takes no mask, so only the values and the venue result can be checked. The home
    // venue replaces the general part, which is why max_cpus is 0 and not 6.
    EXPECT_EQ(prefs.parse_file(path("prefs.xml").c_str(), "home", found), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(prefs.disk_interval, 9);
    EXPECT_EQ(prefs.max_cpus, 0);

    // Uses the same objects again: found has to go back to false and max_cpus from 0 to 6, so
    // nothing of the first read may decide the second.
    EXPECT_EQ(prefs.parse_file(path("prefs.xml").c_str(), "", found), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(prefs.max_cpus, 6);
}

// A file that cannot be opened has its own code, distinct from the ERR_XML_PARSE given for text
// that ends early.
TEST_F(GlobalPrefsFile, MissingFileIsAnOpenError) {
    GLOBAL_PREFS prefs;
    bool found = false;
    EXPECT_EQ(prefs.parse_file(path("absent.xml").c_str(), "", found), ERR_FOPEN);
}

}  // namespace
