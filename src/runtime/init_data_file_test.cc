#include "runtime/init_data_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "lib/text/error_codes.h"
#include "runtime/init_data_test_util.h"
#include "support/log_capture.h"

namespace {

const char* const FIXTURE = TESSARON_FIXTURES "/init_data.xml";

// The messages of a parse start with the local date and time.
const char* const TIME_TEXT = "[0-9]{2}-[A-Z][a-z]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}";

// True when err is exactly one message: regex_match has to cover the whole string, so a second
// line or a missing newline fails. text is used as a pattern, so special characters in it act as
// such.
bool is_message(const std::string& err, const std::string& text) {
    return std::regex_match(err, std::regex(std::string("^") + TIME_TEXT + ": " + text + "\n$"));
}

// Gives -1 when the fixture can't be opened, which fails a caller's check for 0 just as a parse
// error does. Closing the file is left to the parser's caller, hence the fclose on both outcomes.
int parse_fixture(APP_INIT_DATA& aid) {
    FILE* f = fopen(FIXTURE, "r");
    if (!f) return -1;
    int retval = parse_init_data_file(f, aid);
    fclose(f);
    return retval;
}

// body brings its own newlines; without a last one the end tag would share its final line.
std::string doc(const std::string& body) {
    return "<app_init_data>\n" + body + "</app_init_data>\n";
}

}  // namespace

// Goes from record to text and back, then writes again. The second text must equal the first byte
// for byte, which also catches a value that the field comparison might miss.
TEST(InitDataFile, WholeRecordSurvivesWriteAndParse) {
    APP_INIT_DATA aid;
    fill_init_data(aid);
    std::string text = written_init_data(aid);

    APP_INIT_DATA back;
    ASSERT_EQ(parse_init_data_text(text, back), 0) << text;
    expect_same_init_data(aid, back);

    // The stored text carries its own tag lines and the writer adds a pair
    // around it: read back, the text holds the first pair inside, behind the
    // rest of the outer start tag's line.
    EXPECT_STREQ(back.project_preferences,
                 "<project_preferences>\n\n<project_preferences>\n<a>1</a>\n"
                 "</project_preferences>\n");
    // Writing the text read back would add yet another pair of tags, so the original is put back
    // before the texts are compared. The old one is released first because the record owns it.
    back.release_project_preferences();
    back.project_preferences = strdup(aid.project_preferences);
    EXPECT_EQ(written_init_data(back), text);
}

TEST(InitDataFile, FixtureHoldsEveryElement) {
    testing::internal::CaptureStderr();
    APP_INIT_DATA aid;
    ASSERT_EQ(parse_fixture(aid), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ(aid.major_version, 7);
    EXPECT_EQ(aid.app_version, 5012);
    EXPECT_EQ(aid.hostid, 10593341);
    EXPECT_STREQ(aid.app_name, "vbox_climate");
    EXPECT_STREQ(aid.acct_mgr_url, "https://am.example.net/");
    EXPECT_STREQ(aid.project_preferences,
                 "<project_preferences>\n\n<max_jobs>2</max_jobs>\n<max_cpus>4</max_cpus>\n"
                 "<color_scheme>Tahiti Sunset</color_scheme>\n</project_preferences>\n");
    EXPECT_STREQ(aid.team_name, "Physik & Freunde");
    EXPECT_STREQ(aid.user_name, "Ana <ana> O'Neil");
    EXPECT_STREQ(aid.velto_dir, "/var/lib/velto");
    EXPECT_STREQ(aid.result_name, "CLIMATE_2410573_1712345678.123456_0_1");
    EXPECT_EQ(aid.shm_key, 1375870310);
    EXPECT_EQ(aid.slot, 3);
    EXPECT_EQ(aid.client_pid, 2741);
    EXPECT_DOUBLE_EQ(aid.wu_cpu_time, 1834.5);
    EXPECT_TRUE(aid.using_sandbox);
    EXPECT_FALSE(aid.vm_extensions_disabled);
    EXPECT_DOUBLE_EQ(aid.resource_share_fraction, 0.75);
    EXPECT_DOUBLE_EQ(aid.checkpoint_period, 600);
    EXPECT_DOUBLE_EQ(aid.fraction_done_end, 0.5);
    EXPECT_STREQ(aid.gpu_type, "NVIDIA");
    EXPECT_EQ(aid.gpu_device_num, 1);
    EXPECT_EQ(aid.gpu_opencl_dev_index, 0);
    EXPECT_DOUBLE_EQ(aid.ncpus, 2);
    EXPECT_DOUBLE_EQ(aid.rsc_memory_bound, 2147483648.0);
    EXPECT_DOUBLE_EQ(aid.computation_deadline, 1713210000.0);

    const HOST_INFO& h = aid.host_info;
    EXPECT_EQ(h.timezone, 7200);
    EXPECT_STREQ(h.ip_addr, "192.168.10.17");
    EXPECT_EQ(h.p_ncpus, 8);
    EXPECT_STREQ(h.virtualbox_version, "7.0.14");
    EXPECT_EQ(h.coprocs.n_rsc, 3);
    EXPECT_STREQ(h.coprocs.nvidia.name, "NVIDIA GeForce GTX 1660 SUPER");
    EXPECT_EQ(h.coprocs.nvidia.opencl_prop.max_compute_units, 22u);
    EXPECT_STREQ(h.coprocs.ati.name, "Radeon RX 570");
    EXPECT_EQ(h.coprocs.ati.version_num, 20041848);
    EXPECT_EQ(h.num_opencl_cpu_props, 2);
    EXPECT_STREQ(h.opencl_cpu_prop[1].platform_vendor, "The pocl project");

    EXPECT_TRUE(aid.proxy_info.use_http_proxy);
    EXPECT_EQ(aid.proxy_info.http_server_port, 3128);
    EXPECT_STREQ(aid.proxy_info.http_user_name, "ana&co");

    const GLOBAL_PREFS& g = aid.global_prefs;
    EXPECT_DOUBLE_EQ(g.cpu_usage_limit, 80);  // the venue is not the host's
    EXPECT_TRUE(g.run_if_user_active);
    EXPECT_EQ(g.max_cpus, 6);
    EXPECT_DOUBLE_EQ(g.ram_max_used_busy_frac, 0.4);
    EXPECT_TRUE(g.cpu_times.day_present(1));
    EXPECT_DOUBLE_EQ(g.cpu_times.days[1].end_hour, 7.5);
    EXPECT_TRUE(g.net_times.day_present(6));
}

// The fixture's own text is not compared, as its layout may differ from the writer's; the two
// records and the texts written from them are. The extra pair of tags has to be undone here too.
TEST(InitDataFile, FixtureWrittenAndReadAgainIsTheSameRecord) {
    APP_INIT_DATA aid;
    ASSERT_EQ(parse_fixture(aid), 0);
    APP_INIT_DATA again;
    ASSERT_EQ(parse_init_data_text(written_init_data(aid), again), 0);
    expect_same_init_data(aid, again);
    again.release_project_preferences();
    again.project_preferences = strdup(aid.project_preferences);
    EXPECT_EQ(written_init_data(again), written_init_data(aid));
}

// Pins the order and spelling of the output. The version, id, slot and process fields get the
// values 1 to 9, so swapping two of them changes the text.
TEST(InitDataFile, WriterPrintsTheFormat) {
    APP_INIT_DATA aid;
    aid.major_version = 1;
    aid.minor_version = 2;
    aid.release = 3;
    aid.app_version = 4;
    aid.userid = 5;
    aid.teamid = 6;
    aid.hostid = 7;
    strlcpy(aid.symstore, "sym", sizeof(aid.symstore));
    aid.project_preferences = strdup("<project_preferences>\n<x/>\n</project_preferences>\n");
    // The byte 0xE9 is 233 and comes out as a numeric reference, while > is left as it is.
    strlcpy(aid.user_name, "A&B <c>\xe9", sizeof(aid.user_name));
    strlcpy(aid.wu_name, "wu", sizeof(aid.wu_name));
    strlcpy(aid.gpu_type, "CPU", sizeof(aid.gpu_type));
    aid.shm_key = -1;
    aid.slot = 8;
    aid.client_pid = 9;
    aid.wu_cpu_time = 10.5;
    aid.using_sandbox = true;
    aid.fraction_done_end = 1;
    aid.gpu_usage = 0.25;
    aid.vbox_window = true;

    std::string text = written_init_data(aid);
    // head ends where the host record starts. Numbers and flags are printed even when 0, but empty
    // texts such as team_name have no element. The two GPU indexes are not set above, so their -1
    // is the record's default.
    std::string head = text.substr(0, text.find("<host_info>"));
    EXPECT_EQ(head,
              "<app_init_data>\n<major_version>1</major_version>\n"
              "<minor_version>2</minor_version>\n<release>3</release>\n"
              "<app_version>4</app_version>\n<userid>5</userid>\n<teamid>6</teamid>\n"
              "<hostid>7</hostid>\n<symstore>sym</symstore>\n"
              "<project_preferences>\n<project_preferences>\n<x/>\n</project_preferences>\n"
              "</project_preferences>\n"
              "<user_name>A&amp;B &lt;c>&#233;</user_name>\n<wu_name>wu</wu_name>\n"
              "<shm_key>-1</shm_key>\n<slot>8</slot>\n<client_pid>9</client_pid>\n"
              "<wu_cpu_time>10.500000</wu_cpu_time>\n"
              "<starting_elapsed_time>0.000000</starting_elapsed_time>\n"
              "<using_sandbox>1</using_sandbox>\n"
              "<vm_extensions_disabled>0</vm_extensions_disabled>\n"
              "<user_total_credit>0.000000</user_total_credit>\n"
              "<user_expavg_credit>0.000000</user_expavg_credit>\n"
              "<host_total_credit>0.000000</host_total_credit>\n"
              "<host_expavg_credit>0.000000</host_expavg_credit>\n"
              "<resource_share_fraction>0.000000</resource_share_fraction>\n"
              "<checkpoint_period>0.000000</checkpoint_period>\n"
              "<fraction_done_start>0.000000</fraction_done_start>\n"
              "<fraction_done_end>1.000000</fraction_done_end>\n<gpu_type>CPU</gpu_type>\n"
              "<gpu_device_num>-1</gpu_device_num>\n"
              "<gpu_opencl_dev_index>-1</gpu_opencl_dev_index>\n"
              "<gpu_usage>0.250000</gpu_usage>\n<ncpus>0.000000</ncpus>\n"
              "<rsc_fpops_est>0.000000</rsc_fpops_est>\n"
              "<rsc_fpops_bound>0.000000</rsc_fpops_bound>\n"
              "<rsc_memory_bound>0.000000</rsc_memory_bound>\n"
              "<rsc_disk_bound>0.000000</rsc_disk_bound>\n"
              "<computation_deadline>0.000000</computation_deadline>\n"
              "<vbox_window>1</vbox_window>\n");

    // Then the host (with network identity and coprocessors), the proxy and
    // the preferences, each in its own format, and the end tag.
    std::string tail = written_text([&](TEXT_STREAM& out) {
        // Writing the three parts straight from the record keeps their formats out of this test;
        // only their order and what surrounds them is checked.
        aid.host_info.write(out, true, true);
        aid.proxy_info.write(out);
        aid.global_prefs.write(out);
    });
    EXPECT_EQ(text.substr(head.size()), tail + "</app_init_data>\n");
}

// Covers both ways of having no text: the null pointer of a new record, then an allocated empty
// string.
TEST(InitDataFile, WriterOmitsAbsentAndEmptyProjectPreferences) {
    APP_INIT_DATA aid;
    EXPECT_EQ(written_init_data(aid).find("project_preferences"), std::string::npos);
    aid.project_preferences = strdup("");
    EXPECT_EQ(written_init_data(aid).find("project_preferences"), std::string::npos);
}

// shm_key and fraction_done_end start with values that differ from their defaults, so the 0 and 1
// found afterwards come from the parse. An empty root is a success.
TEST(InitDataFile, MissingElementsGiveTheirDefaults) {
    APP_INIT_DATA aid;
    aid.shm_key = 77;
    aid.fraction_done_end = 0.5;
    ASSERT_EQ(parse_init_data_text(doc(""), aid), 0);
    EXPECT_EQ(aid.shm_key, 0);
    EXPECT_DOUBLE_EQ(aid.fraction_done_start, 0);
    EXPECT_DOUBLE_EQ(aid.fraction_done_end, 1);
    EXPECT_EQ(aid.gpu_device_num, -1);
    EXPECT_EQ(aid.gpu_opencl_dev_index, -1);
    EXPECT_EQ(aid.client_pid, 0);
    EXPECT_EQ(aid.project_preferences, nullptr);
}

// A filled record goes in, so leftovers would show in the fields that the file doesn't mention.
// The XML declaration before the root is stepped over.
TEST(InitDataFile, ParseClearsTheRecordFirst) {
    APP_INIT_DATA aid;
    fill_init_data(aid);
    ASSERT_EQ(parse_init_data_text("<?xml version=\"1.0\"?>\n" + doc("<slot>1</slot>\n"), aid), 0);
    EXPECT_EQ(aid.slot, 1);
    EXPECT_STREQ(aid.user_name, "");
    EXPECT_EQ(aid.project_preferences, nullptr);
    EXPECT_EQ(aid.host_info.coprocs.n_rsc, 0);
    EXPECT_FALSE(aid.proxy_info.use_http_proxy);
}

// Without the unescaping on reading, the ampersand's escape would itself be escaped on writing and
// grow with each round trip.
TEST(InitDataFile, EscapedUserNameIsStoredPlainAndWrittenEscaped) {
    APP_INIT_DATA aid;
    ASSERT_EQ(parse_init_data_text(doc("<user_name>Tom &amp; Jerry</user_name>\n"
                                       "<team_name>A&amp;B</team_name>\n"),
                                   aid),
              0);
    EXPECT_STREQ(aid.user_name, "Tom & Jerry");
    EXPECT_STREQ(aid.team_name, "A&B");
    std::string text = written_init_data(aid);
    EXPECT_NE(text.find("<user_name>Tom &amp; Jerry</user_name>\n"), std::string::npos);
    EXPECT_NE(text.find("<team_name>A&amp;B</team_name>\n"), std::string::npos);
}

TEST(InitDataFile, ProjectPreferencesKeepTheirLines) {
    // In the second case the copy starts right behind the start tag, with the spaces before a, and
    // keeps the indentation of b; "last" is dropped because the end tag stands on its line.
    struct CASE {
        const char* element;
        const char* stored;
    } cases[] = {
        // On one line the content shares the end tag's line and is lost.
        {"<project_preferences><a>1</a></project_preferences>\n",
         "<project_preferences>\n</project_preferences>\n"},
        {"<project_preferences>  <a>1</a>\n  <b>2</b>\n  last</project_preferences>\n",
         "<project_preferences>\n  <a>1</a>\n  <b>2</b>\n</project_preferences>\n"},
    };
    for (const CASE& c : cases) {
        APP_INIT_DATA aid;
        // slot follows the element, so a 6 shows that the XML reader carries on behind the raw
        // copy, which moved the file position without it.
        ASSERT_EQ(parse_init_data_text(doc(std::string(c.element) + "<slot>6</slot>\n"), aid), 0)
            << c.element;
        EXPECT_STREQ(aid.project_preferences, c.stored) << c.element;
        EXPECT_EQ(aid.slot, 6) << c.element;
    }
}

// Preferences at the limit are kept whole; one byte past it they are left
// out with one line, and what follows them is still read.
TEST(InitDataFile, ProjectPreferencesPastTheLimitAreLeftOut) {
    const std::string head = "<project_preferences>\n";
    const std::string tail = "</project_preferences>\n";
    for (size_t extra : {size_t(0), size_t(1)}) {
        SCOPED_TRACE(extra);
        std::string body;
        // The start tag's line end is kept as a line of its own.
        size_t room = PROJECT_PREFERENCES_LIMIT - head.size() - 1 - tail.size() + extra;
        std::string line(99, 'p');
        line += '\n';
        while (body.size() + line.size() <= room) body += line;
        body += std::string(room - body.size() - 1, 'q') + "\n";
        APP_INIT_DATA aid;
        std::vector<std::string> log = log_texts([&] {
            ASSERT_EQ(parse_init_data_text(doc(head + body + tail + "<slot>6</slot>\n"), aid), 0);
        });
        EXPECT_EQ(aid.slot, 6);
        if (extra == 0) {
            ASSERT_NE(aid.project_preferences, nullptr);
            EXPECT_EQ(strlen(aid.project_preferences), PROJECT_PREFERENCES_LIMIT);
            EXPECT_TRUE(log.empty());
        } else {
            EXPECT_EQ(aid.project_preferences, nullptr);
            EXPECT_EQ(log, std::vector<std::string>{"project_preferences of 1048577 bytes, more "
                                                    "than 1048576; left out."});
        }
    }
}

// The copy fails at the end of the file before anything is assigned, so the pointer stays null.
TEST(InitDataFile, UnterminatedProjectPreferencesFail) {
    APP_INIT_DATA aid;
    EXPECT_EQ(
        parse_init_data_text("<app_init_data>\n<slot>2</slot>\n<project_preferences>\n<a/>\n", aid),
        ERR_XML_PARSE);
    EXPECT_EQ(aid.slot, 2);
    EXPECT_EQ(aid.project_preferences, nullptr);
}

TEST(InitDataFile, TextBeforeTheFirstTagIsReportedAndSkipped) {
    testing::internal::CaptureStderr();
    APP_INIT_DATA aid;
    EXPECT_EQ(parse_init_data_text(doc("stray words\n<slot>4</slot>\n"), aid), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(is_message(err, "unexpected text in init_data.xml: stray words")) << err;
    EXPECT_EQ(aid.slot, 4);
}

// The elements are complete and only the root's end tag is missing. The loop runs out of tags,
// which is an error, but the values read so far stay, nested ones included.
TEST(InitDataFile, CutBeforeTheEndTagFailsWithTheFieldsKept) {
    std::string text =
        "<app_init_data>\n<slot>3</slot>\n<user_name>x</user_name>\n<host_info>\n"
        "    <timezone>60</timezone>\n</host_info>\n<ncpus>2</ncpus>\n";
    testing::internal::CaptureStderr();
    APP_INIT_DATA aid;
    EXPECT_EQ(parse_init_data_text(text, aid), ERR_XML_PARSE);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(is_message(err, "parse_init_data_file: no end tag")) << err;
    EXPECT_EQ(aid.slot, 3);
    EXPECT_STREQ(aid.user_name, "x");
    EXPECT_EQ(aid.host_info.timezone, 60);
    EXPECT_DOUBLE_EQ(aid.ncpus, 2);
}

// For the preferences the error is the nested parser's own; for the host and the proxy it comes
// from the outer loop, which finds no more tags.
TEST(InitDataFile, CutInsideNestedRecordsFails) {
    const char* bodies[] = {
        "<global_preferences>\n<cpu_usage_limit>50</cpu_usage_limit>\n",
        "<host_info>\n<timezone>60</timezone>\n",
        "<proxy_info>\n<http_server_port>8080</http_server_port>\n",
    };
    for (const char* body : bodies) {
        testing::internal::CaptureStderr();
        APP_INIT_DATA aid;
        EXPECT_EQ(parse_init_data_text(std::string("<app_init_data>\n") + body, aid), ERR_XML_PARSE)
            << body;
        // The messages are not checked, but the capture has to be ended before the next round
        // starts one: gtest allows one at a time.
        testing::internal::GetCapturedStderr();
    }
}

// The second preferences text replaces the first and is not added to it: "one" is gone.
TEST(InitDataFile, RepeatedFieldKeepsTheLastValue) {
    APP_INIT_DATA aid;
    ASSERT_EQ(parse_init_data_text(doc("<slot>1</slot>\n<wu_name>first</wu_name>\n"
                                       "<project_preferences>\none\n</project_preferences>\n"
                                       "<slot>2</slot>\n<wu_name>second</wu_name>\n"
                                       "<project_preferences>\ntwo\n</project_preferences>\n"),
                                   aid),
              0);
    EXPECT_EQ(aid.slot, 2);
    EXPECT_STREQ(aid.wu_name, "second");
    EXPECT_STREQ(aid.project_preferences, "<project_preferences>\n\ntwo\n</project_preferences>\n");
}

// Bad values leave the cleared ones: 12abc is not taken as 12 but gives 0, and yes does not count
// as true. The final slot shows that the elements before it did not throw the reader off.
TEST(InitDataFile, UnknownElementsAndBadValuesAreSkippedQuietly) {
    testing::internal::CaptureStderr();
    APP_INIT_DATA aid;
    ASSERT_EQ(parse_init_data_text(doc("<unknown><slot>9</slot><unknown>x</unknown></unknown>\n"
                                       "<flag/>\n</stray>\n<client_pid>12abc</client_pid>\n"
                                       "<using_sandbox>yes</using_sandbox>\n<hostid/>\n"
                                       "<slot>2</slot>\n"),
                                   aid),
              0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(aid.slot, 2);
    EXPECT_EQ(aid.client_pid, 0);
    EXPECT_FALSE(aid.using_sandbox);
    EXPECT_EQ(aid.hostid, 0);
}

// An empty flag has to end at its own end tag; a reader that took that tag for the value would run
// on into the next element. So both empty flags are followed by an element whose value is checked.
TEST(InitDataFile, EmptyFlagElementDoesNotSwallowTheRestOfTheFile) {
    APP_INIT_DATA aid;
    ASSERT_EQ(parse_init_data_text(doc("<using_sandbox></using_sandbox>\n<slot>3</slot>\n"
                                       "<vbox_window></vbox_window>\n<vbox_window>1</vbox_window>\n"
                                       "<wu_name>after</wu_name>\n"),
                                   aid),
              0);
    EXPECT_FALSE(aid.using_sandbox);
    EXPECT_EQ(aid.slot, 3);
    EXPECT_TRUE(aid.vbox_window);
    EXPECT_STREQ(aid.wu_name, "after");
}

// Covers another root name, no tags, no bytes, and a root closed in its own tag, which doesn't
// count as a start tag. slot is still 7 because the record is cleared only once the root is found.
TEST(InitDataFile, MissingRootFailsAndLeavesTheRecord) {
    const char* texts[] = {"<init_data>\n<slot>1</slot>\n</init_data>\n", "no xml at all", "",
                           "<app_init_data/>\n"};
    for (const char* text : texts) {
        testing::internal::CaptureStderr();
        APP_INIT_DATA aid;
        aid.slot = 7;
        EXPECT_EQ(parse_init_data_text(text, aid), ERR_XML_PARSE) << text;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(is_message(err, "no start tag in app init data")) << err;
        EXPECT_EQ(aid.slot, 7) << text;
    }
}

// A value too long for its field is not stored whole; the parse goes on.
TEST(InitDataFile, LongTextsStayWithinTheirFields) {
    APP_INIT_DATA aid;
    std::string long_name(300, 'n');
    ASSERT_EQ(parse_init_data_text(doc("<gpu_type>" + long_name + "</gpu_type>\n<user_name>" +
                                       long_name + "</user_name>\n<slot>1</slot>\n"),
                                   aid),
              0);
    // A length below the field's size means that the terminating null lies inside the field.
    EXPECT_LT(strlen(aid.gpu_type), sizeof(aid.gpu_type));
    EXPECT_LT(strlen(aid.user_name), sizeof(aid.user_name));
    EXPECT_EQ(aid.slot, 1);
}

// The numbers that reach a command line, a timer or the status reports fall
// back to their defaults when no setting can take them, each with a line
// naming it; a number within range is kept without one.
TEST(InitDataFile, NumbersOutOfRangeFallBackToTheirDefaults) {
    struct CASE {
        const char* body;
        double APP_INIT_DATA::*field;
        double GLOBAL_PREFS::*pref;  // instead of field, when set
        double expected;
        const char* log;  // nullptr: none
    } cases[] = {
        {"<ncpus>nan</ncpus>", &APP_INIT_DATA::ncpus, nullptr, 0,
         "ncpus nan is out of range (0 to 2.14748e+09); using 0"},
        {"<ncpus>1e308</ncpus>", &APP_INIT_DATA::ncpus, nullptr, 0,
         "ncpus 1e+308 is out of range (0 to 2.14748e+09); using 0"},
        {"<ncpus>-1</ncpus>", &APP_INIT_DATA::ncpus, nullptr, 0,
         "ncpus -1 is out of range (0 to 2.14748e+09); using 0"},
        {"<ncpus>4</ncpus>", &APP_INIT_DATA::ncpus, nullptr, 4, nullptr},
        {"<checkpoint_period>1e10</checkpoint_period>", &APP_INIT_DATA::checkpoint_period, nullptr,
         300, "checkpoint_period 1e+10 is out of range (0 to 2.14748e+09); using 300"},
        {"<checkpoint_period>inf</checkpoint_period>", &APP_INIT_DATA::checkpoint_period, nullptr,
         300, "checkpoint_period inf is out of range (0 to 2.14748e+09); using 300"},
        {"<checkpoint_period>0</checkpoint_period>", &APP_INIT_DATA::checkpoint_period, nullptr, 0,
         nullptr},
        {"<wu_cpu_time>nan</wu_cpu_time>", &APP_INIT_DATA::wu_cpu_time, nullptr, 0,
         "wu_cpu_time nan is out of range (0 to 2.14748e+09); using 0"},
        {"<starting_elapsed_time>-5</starting_elapsed_time>", &APP_INIT_DATA::starting_elapsed_time,
         nullptr, 0, "starting_elapsed_time -5 is out of range (0 to 2.14748e+09); using 0"},
        {"<fraction_done_start>1e308</fraction_done_start>", &APP_INIT_DATA::fraction_done_start,
         nullptr, 0, "fraction_done_start 1e+308 is out of range (0 to 1); using 0"},
        {"<fraction_done_end>nan</fraction_done_end>", &APP_INIT_DATA::fraction_done_end, nullptr,
         1, "fraction_done_end nan is out of range (0 to 1); using 1"},
        {"<global_preferences><cpu_usage_limit>nan</cpu_usage_limit></global_preferences>", nullptr,
         &GLOBAL_PREFS::cpu_usage_limit, 100,
         "cpu_usage_limit nan is out of range (0 to 100); using 100"},
        {"<global_preferences><max_bytes_sec_up>inf</max_bytes_sec_up></global_preferences>",
         nullptr, &GLOBAL_PREFS::max_bytes_sec_up, 0,
         "max_bytes_sec_up inf is out of range (0 to 1.79769e+308); using 0"},
        {"<global_preferences><max_bytes_sec_down>nan</max_bytes_sec_down></global_preferences>",
         nullptr, &GLOBAL_PREFS::max_bytes_sec_down, 0,
         "max_bytes_sec_down nan is out of range (0 to 1.79769e+308); using 0"},
        {"<global_preferences><daily_xfer_limit_mb>inf</daily_xfer_limit_mb></global_preferences>",
         nullptr, &GLOBAL_PREFS::daily_xfer_limit_mb, 0,
         "daily_xfer_limit_mb inf is out of range (0 to 1.79769e+308); using 0"},
    };
    for (const CASE& c : cases) {
        APP_INIT_DATA aid;
        auto logs = log_texts([&] { EXPECT_EQ(parse_init_data_text(doc(c.body), aid), 0); });
        double got = c.field ? aid.*c.field : aid.global_prefs.*c.pref;
        EXPECT_EQ(got, c.expected) << c.body;
        if (c.log) {
            EXPECT_EQ(logs, std::vector<std::string>{c.log}) << c.body;
        } else {
            EXPECT_TRUE(logs.empty()) << c.body;
        }
    }
}
