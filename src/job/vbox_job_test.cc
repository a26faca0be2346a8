#include "job/vbox_job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "lib/text/error_codes.h"
#include "lib/xml/xml_test_util.h"
#include "support/log_capture.h"
#include "support/temp_dir_test.h"

namespace {

using Texts = std::vector<std::string>;

// The reader's input lasts only for this call, which is enough because the job keeps its values in
// strings, numbers and vectors of its own.
int parse_text(const std::string& text, VBOX_JOB& job) {
    XML_INPUT in(text);
    return job.parse(in.reader);
}

// A file that cannot be opened gives an empty string and no error. c is an int so that a byte 0xFF
// stays distinct from EOF.
std::string slurp(const std::string& path) {
    std::string s;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return s;
    for (int c; (c = fgetc(f)) != EOF;) s += static_cast<char>(c);
    fclose(f);
    return s;
}

// An unreadable fixture comes back empty, so it shows up in a test as ERR_XML_PARSE, the result
// for empty input.
std::string fixture(const char* name) {
    return slurp(std::string(TESSARON_FIXTURES) + "/jobs/" + name);
}

// The part of a rule that an expected list spells out. nports is left out because ports_of checks
// it for every rule.
struct PORTS {
    int host;
    int guest;
    bool is_remote;
};

// Each expanded rule stands for one port, so a count left in nports is a failure here. The check
// is an EXPECT because gtest's ASSERT macros need a function that returns void.
std::vector<PORTS> ports_of(const VBOX_JOB& job) {
    std::vector<PORTS> v;
    for (const VBOX_PORT_FORWARD& pf : job.port_forwards) {
        EXPECT_EQ(pf.nports, 0);
        v.push_back({pf.host_port, pf.guest_port, pf.is_remote});
    }
    return v;
}

// EXPECT_EQ on two vectors of PORTS needs this. It sits in the same namespace as PORTS so that the
// comparison inside std::vector can find it.
bool operator==(const PORTS& a, const PORTS& b) {
    return a.host == b.host && a.guest == b.guest && a.is_remote == b.is_remote;
}

// Lets gtest print a failed comparison readably: {2222, 22, true} comes out as "2222->22 remote".
std::ostream& operator<<(std::ostream& os, const PORTS& p) {
    return os << p.host << "->" << p.guest << (p.is_remote ? " remote" : "");
}

// Also used after refused values and a failed open, to show that the job was left untouched. A new
// field of VBOX_JOB needs a line here, or those tests will not notice it.
void expect_defaults(const VBOX_JOB& job) {
    EXPECT_EQ(job.os_name, "");
    EXPECT_EQ(job.vm_disk_controller_type, "ide");
    EXPECT_EQ(job.vm_disk_controller_model, "PIIX4");
    EXPECT_EQ(job.memory_size_mb, 0);
    for (bool flag : {job.enable_murv_dataformat, job.enable_isocontextualization,
                      job.enable_cache_disk, job.enable_network, job.network_bridged_mode,
                      job.enable_shared_directory, job.enable_floppyio, job.enable_remotedesktop,
                      job.enable_gbac, job.enable_graphics_support, job.enable_vm_savestate_usage,
                      job.disable_automatic_checkpoints}) {
        EXPECT_FALSE(flag);
    }
    EXPECT_EQ(job.job_duration, 0);
    EXPECT_EQ(job.fraction_done_filename, "");
    EXPECT_EQ(job.pf_guest_port, 0);
    EXPECT_EQ(job.pf_host_port, 0);
    EXPECT_TRUE(job.port_forwards.empty());
    // The one numeric default that is not 0.
    EXPECT_EQ(job.minimum_checkpoint_interval, 600);
    EXPECT_TRUE(job.copy_to_shared.empty());
    EXPECT_TRUE(job.trickle_trigger_files.empty());
    EXPECT_TRUE(job.intermediate_upload_files.empty());
    EXPECT_EQ(job.completion_trigger_file, "");
    EXPECT_EQ(job.temporary_exit_trigger_file, "");
}

// gtest does not allow TEST and TEST_F under one suite name, so the tests that need a file on disk
// have a name of their own beside VboxJob.
class VboxJobFile : public SlotDirTest {};

// The constructor and a parse of an empty root are checked apart: the first sets the defaults, the
// second must neither change them nor log anything.
TEST(VboxJob, EmptyJobGivesAllDefaults) {
    expect_defaults(VBOX_JOB());
    VBOX_JOB job;
    Texts log = log_texts([&] { EXPECT_EQ(parse_text("<vbox_job></vbox_job>", job), 0); });
    EXPECT_EQ(log, Texts{});
    expect_defaults(job);
}

TEST_F(VboxJobFile, ExampleJobFile) {
    write_file("vbox_job.xml", fixture("example.xml"));
    VBOX_JOB job;
    Texts log = log_texts([&] { EXPECT_EQ(job.parse(), 0); });
    EXPECT_EQ(log, Texts{});

    EXPECT_EQ(job.os_name, "Linux26_64");
    EXPECT_EQ(job.memory_size_mb, 2048);
    EXPECT_EQ(job.job_duration, 86400);
    EXPECT_TRUE(job.enable_network);
    EXPECT_TRUE(job.enable_shared_directory);
    EXPECT_FALSE(job.enable_floppyio);
    // The web application's port pair is kept apart from port_forwards: the list below holds 5000
    // to 5002 and no rule for guest port 80.
    EXPECT_EQ(job.pf_guest_port, 80);
    EXPECT_EQ(job.pf_host_port, 0);
    EXPECT_EQ(ports_of(job),
              (std::vector<PORTS>{{5000, 5000, false}, {5001, 5001, false}, {5002, 5002, false}}));
    EXPECT_EQ(job.trickle_trigger_files, Texts{"progress"});
    EXPECT_EQ(job.completion_trigger_file, "finished");
    EXPECT_EQ(job.vm_disk_controller_type, "ide");
    EXPECT_EQ(job.minimum_checkpoint_interval, 600);
}

// Every expected value differs from its default, so an element that is not read makes its line
// fail. Keep that when adding an element to the fixture.
TEST_F(VboxJobFile, EveryElementIsRead) {
    write_file("vbox_job.xml", fixture("every_element.xml"));
    VBOX_JOB job;
    Texts log = log_texts([&] { EXPECT_EQ(job.parse(), 0); });
    EXPECT_EQ(log, Texts{});

    EXPECT_EQ(job.os_name, "Ubuntu_64");
    EXPECT_EQ(job.vm_disk_controller_type, "sata");
    EXPECT_EQ(job.vm_disk_controller_model, "IntelAHCI");
    // 4096.5 here and 43200.25 below have exact binary forms, so comparing doubles with EXPECT_EQ
    // holds.
    EXPECT_EQ(job.memory_size_mb, 4096.5);
    EXPECT_TRUE(job.enable_murv_dataformat);
    EXPECT_TRUE(job.enable_isocontextualization);
    EXPECT_TRUE(job.enable_cache_disk);
    EXPECT_TRUE(job.enable_network);
    EXPECT_TRUE(job.network_bridged_mode);
    EXPECT_TRUE(job.enable_shared_directory);
    EXPECT_TRUE(job.enable_floppyio);
    EXPECT_TRUE(job.enable_remotedesktop);
    EXPECT_TRUE(job.enable_gbac);
    EXPECT_TRUE(job.enable_graphics_support);
    EXPECT_TRUE(job.enable_vm_savestate_usage);
    EXPECT_TRUE(job.disable_automatic_checkpoints);
    EXPECT_EQ(job.job_duration, 43200.25);
    EXPECT_EQ(job.fraction_done_filename, "progress.txt");
    EXPECT_EQ(job.pf_guest_port, 8080);
    EXPECT_EQ(job.pf_host_port, 8080);
    // Host and guest ports step together and keep their distance: 7000 goes to 7100 and 7001 to
    // 7101.
    EXPECT_EQ(ports_of(job),
              (std::vector<PORTS>{{2222, 22, true}, {7000, 7100, false}, {7001, 7101, false}}));
    EXPECT_EQ(job.minimum_checkpoint_interval, 1800);
    EXPECT_EQ(job.copy_to_shared, (Texts{"init_data.xml", "input.tar.gz"}));
    EXPECT_EQ(job.trickle_trigger_files, (Texts{"trickle_a", "trickle_b"}));
    // ASSERT stops the test here, since the lines below index the vector.
    ASSERT_EQ(job.intermediate_upload_files.size(), 2u);
    EXPECT_EQ(job.intermediate_upload_files[0].file_name, "result_1.tgz");
    // A bare < cannot stand in XML text, so the file has to escape it and the parse has to give
    // back the plain character.
    EXPECT_EQ(job.intermediate_upload_files[1].file_name, "result <2>.tgz");
    // The job file supplies only the name; both state flags must start out false.
    for (const VBOX_INTERMEDIATE_UPLOAD& u : job.intermediate_upload_files) {
        EXPECT_FALSE(u.upload_requested);
        EXPECT_FALSE(u.done);
    }
    EXPECT_EQ(job.completion_trigger_file, "job_done");
    EXPECT_EQ(job.temporary_exit_trigger_file, "come_back_later");
}

// The XML declaration and the comments must pass without a message, unlike unknown elements or
// stray text.
TEST_F(VboxJobFile, ProjectJobFileWithCommentsAndDeclaration) {
    write_file("vbox_job.xml", fixture("project_job.xml"));
    VBOX_JOB job;
    Texts log = log_texts([&] { EXPECT_EQ(job.parse(), 0); });
    EXPECT_EQ(log, Texts{});
    EXPECT_EQ(job.os_name, "RedHat_64");
    EXPECT_TRUE(job.enable_floppyio);
    EXPECT_TRUE(job.enable_cache_disk);
    EXPECT_FALSE(job.network_bridged_mode);
    EXPECT_EQ(job.minimum_checkpoint_interval, 3600);
    EXPECT_EQ(job.temporary_exit_trigger_file, "temporary_exit");
    ASSERT_EQ(job.intermediate_upload_files.size(), 1u);
    EXPECT_EQ(job.intermediate_upload_files[0].file_name, "result.tar.gz");
}

// One element becomes max(nports, 1) rules for a count of 0 or more, and none for a negative
// count. Both ports rise by one per rule until either would pass 65535: host 65534 with a count of
// 5 gives 65534 and 65535 only. The first rule is taken as given, so host 2147483647 yields one
// rule and no step that would overflow. From host -1 with a count of 3, the middle step lands on
// port 0 and is left out, while the guest port still moves on from 5 to 7.
TEST(VboxJob, PortForwardExpansion) {
    struct CASE {
        const char* rule;
        std::vector<PORTS> expected;
    } cases[] = {
        {"<host_port>5000</host_port><guest_port>5000</guest_port><nports>3</nports>",
         {{5000, 5000, false}, {5001, 5001, false}, {5002, 5002, false}}},
        {"<host_port>5000</host_port><guest_port>80</guest_port><nports>0</nports>",
         {{5000, 80, false}}},
        {"<host_port>5000</host_port><guest_port>80</guest_port>", {{5000, 80, false}}},
        {"<host_port>5000</host_port><guest_port>80</guest_port><nports>1</nports><is_remote/>",
         {{5000, 80, true}}},
        {"<is_remote>1</is_remote><nports>2</nports><host_port>9</host_port>"
         "<guest_port>19</guest_port>",
         {{9, 19, true}, {10, 20, true}}},
        {"<host_port>5000</host_port><guest_port>5000</guest_port><nports>-1</nports>", {}},
        // The ports stop at 65535, whatever the count asks for.
        {"<host_port>65534</host_port><guest_port>10</guest_port><nports>5</nports>",
         {{65534, 10, false}, {65535, 11, false}}},
        {"<host_port>2147483647</host_port><guest_port>1</guest_port><nports>3</nports>",
         {{2147483647, 1, false}}},
        // Counting up from a negative port never yields a rule on port 0.
        {"<host_port>-1</host_port><guest_port>5</guest_port><nports>3</nports>",
         {{-1, 5, false}, {1, 7, false}}},
    };
    for (const CASE& c : cases) {
        VBOX_JOB job;
        // The os_name after the rule shows that reading resumes right behind </port_forward>, even
        // when the rule yields nothing.
        std::string text = std::string("<vbox_job><port_forward>") + c.rule +
                           "</port_forward><os_name>after</os_name></vbox_job>";
        Texts log = log_texts([&] { EXPECT_EQ(parse_text(text, job), 0) << c.rule; });
        EXPECT_EQ(log, Texts{}) << c.rule;
        EXPECT_EQ(ports_of(job), c.expected) << c.rule;
        EXPECT_EQ(job.os_name, "after") << c.rule;
    }
}

// Here the guest port meets the limit first. Guest ports 100 to 65535 make 65535 - 100 + 1 = 65436
// rules, and the host port, starting at 1, has then reached only 65436. The count alone would ask
// for over two billion rules.
TEST(VboxJob, HugePortCountStopsAtTheLastPort) {
    VBOX_JOB job;
    EXPECT_EQ(parse_text("<vbox_job><port_forward><host_port>1</host_port><guest_port>100"
                         "</guest_port><nports>2147483647</nports></port_forward></vbox_job>",
                         job),
              0);
    ASSERT_EQ(job.port_forwards.size(), 65436u);
    EXPECT_EQ(job.port_forwards.back().host_port, 65436);
    EXPECT_EQ(job.port_forwards.back().guest_port, 65535);
}

// A bad rule costs only itself: the parse still returns 0 and the good rule behind it is kept. A
// port given as 0 counts as missing. With both ports missing only the host port is named, because
// it is checked first.
TEST(VboxJob, RuleWithoutAPortIsReportedAndDropped) {
    const std::string ignoring =
        "VBOX_JOB::parse(): ignoring port forward rule without host or guest port";
    struct CASE {
        const char* rule;
        const char* message;
    } cases[] = {
        {"<host_port>5000</host_port>", "VBOX_PORT_FORWARD::parse(): unspecified guest port"},
        {"<host_port>5000</host_port><guest_port>0</guest_port><nports>3</nports>",
         "VBOX_PORT_FORWARD::parse(): unspecified guest port"},
        {"<guest_port>22</guest_port>", "VBOX_PORT_FORWARD::parse(): unspecified host port"},
        {"", "VBOX_PORT_FORWARD::parse(): unspecified host port"},
    };
    for (const CASE& c : cases) {
        VBOX_JOB job;
        std::string text = std::string("<vbox_job><port_forward>") + c.rule +
                           "</port_forward><port_forward><host_port>1</host_port>"
                           "<guest_port>2</guest_port></port_forward></vbox_job>";
        Texts log = log_texts([&] { EXPECT_EQ(parse_text(text, job), 0) << c.rule; });
        // The order matters: the rule's own parse logs which port is missing, then the job logs
        // that it drops the rule.
        EXPECT_EQ(log, (Texts{c.message, ignoring})) << c.rule;
        EXPECT_EQ(ports_of(job), (std::vector<PORTS>{{1, 2, false}})) << c.rule;
    }
}

// Both ports and the count have been read, but without </port_forward> the rule is not complete,
// so not even its first port may be added.
TEST(VboxJob, RuleCutOffByTheEndOfInputIsDropped) {
    VBOX_JOB job;
    EXPECT_EQ(parse_text("<vbox_job><port_forward><host_port>1</host_port><guest_port>2"
                         "</guest_port><nports>3</nports>",
                         job),
              ERR_XML_PARSE);
    EXPECT_TRUE(job.port_forwards.empty());
}

// Each tag and each piece of text is an item of its own, so <proto>tcp</proto> gives three
// messages and the stray text one. The rule itself survives.
TEST(VboxJob, UnknownItemsInsideARuleAreLogged) {
    VBOX_JOB job;
    Texts log = log_texts([&] {
        EXPECT_EQ(parse_text("<vbox_job><port_forward>stray<host_port>1</host_port><proto>tcp"
                             "</proto><guest_port>2</guest_port></port_forward></vbox_job>",
                             job),
                  0);
    });
    EXPECT_EQ(log, (Texts{"VBOX_PORT_FORWARD::parse(): unexpected text stray",
                          "VBOX_PORT_FORWARD::parse(): unexpected text proto",
                          "VBOX_PORT_FORWARD::parse(): unexpected text tcp",
                          "VBOX_PORT_FORWARD::parse(): unexpected text /proto"}));
    EXPECT_EQ(ports_of(job), (std::vector<PORTS>{{1, 2, false}}));
}

// The two kinds of element are interleaved on purpose: a repeated trigger file is appended, while
// a repeated single value replaces the earlier one.
TEST(VboxJob, ListsKeepFileOrderAndSingleValuesKeepTheLast) {
    VBOX_JOB job;
    EXPECT_EQ(parse_text("<vbox_job>"
                         "<trickle_trigger_file>first</trickle_trigger_file>"
                         "<completion_trigger_file>done_1</completion_trigger_file>"
                         "<trickle_trigger_file>second</trickle_trigger_file>"
                         "<completion_trigger_file>done_2</completion_trigger_file>"
                         "<os_name>Other</os_name><os_name>Linux</os_name>"
                         "</vbox_job>",
                         job),
              0);
    EXPECT_EQ(job.trickle_trigger_files, (Texts{"first", "second"}));
    EXPECT_EQ(job.completion_trigger_file, "done_2");
    EXPECT_EQ(job.os_name, "Linux");
}

// Counts messages as well as checking the flag, since a refused value and a plain 0 both leave it
// false. For "yes" the refused read has already consumed the text, so the start tag and the end
// tag are logged, which makes two.
TEST(VboxJob, FlagSpellings) {
    struct CASE {
        const char* element;
        bool expected;
        size_t messages;
    } cases[] = {
        {"<enable_floppyio>0</enable_floppyio>", false, 0},
        {"<enable_floppyio/>", true, 0},
        {"<enable_floppyio />", true, 0},
        {"<enable_floppyio>1</enable_floppyio>", true, 0},
        {"<enable_floppyio>5</enable_floppyio>", true, 0},
        // An empty element is not a flag: the tag is reported, its end tag
        // was consumed by the refused read.
        {"<enable_floppyio></enable_floppyio>", false, 1},
        {"<enable_floppyio>yes</enable_floppyio>", false, 2},
    };
    for (const CASE& c : cases) {
        VBOX_JOB job;
        std::string text = std::string("<vbox_job>") + c.element + "</vbox_job>";
        Texts log = log_texts([&] { EXPECT_EQ(parse_text(text, job), 0) << c.element; });
        EXPECT_EQ(job.enable_floppyio, c.expected) << c.element;
        EXPECT_EQ(log.size(), c.messages) << c.element;
    }
}

// Nothing tries to read the content of an unknown element, so its text is logged too. A known
// element with a bad value gives only two messages.
TEST(VboxJob, UnknownElementGivesThreeMessages) {
    VBOX_JOB job;
    Texts log = log_texts([&] {
        EXPECT_EQ(parse_text("<vbox_job><x>v</x><os_name>Linux</os_name></vbox_job>", job), 0);
    });
    EXPECT_EQ(log,
              (Texts{"VBOX_JOB::parse(): unexpected text x", "VBOX_JOB::parse(): unexpected text v",
                     "VBOX_JOB::parse(): unexpected text /x"}));
    EXPECT_EQ(job.os_name, "Linux");
}

// Values out of range are refused, not clamped: 1e999 does not fit a double, nor 99999999999 a
// 32-bit int. "80x" is refused for its trailing character, although it starts with a number.
TEST(VboxJob, ValueThatDoesNotConvertKeepsTheDefault) {
    struct CASE {
        const char* element;
        const char* tag;
    } cases[] = {
        {"<memory_size_mb>lots</memory_size_mb>", "memory_size_mb"},
        {"<minimum_checkpoint_interval>1e999</minimum_checkpoint_interval>",
         "minimum_checkpoint_interval"},
        {"<pf_guest_port>99999999999</pf_guest_port>", "pf_guest_port"},
        {"<pf_host_port>80x</pf_host_port>", "pf_host_port"},
    };
    for (const CASE& c : cases) {
        VBOX_JOB job;
        std::string text = std::string("<vbox_job>") + c.element + "</vbox_job>";
        Texts log = log_texts([&] { EXPECT_EQ(parse_text(text, job), 0) << c.element; });
        EXPECT_EQ(log, (Texts{std::string("VBOX_JOB::parse(): unexpected text ") + c.tag,
                              std::string("VBOX_JOB::parse(): unexpected text /") + c.tag}))
            << c.element;
        // The refused read must leave the field alone, so the interval is still 600 here.
        expect_defaults(job);
    }
}

// Numbers that convert but no VM or timer can take fall back to the
// default, with one line naming the element and the value.
TEST(VboxJob, NumberOutOfRangeFallsBackToTheDefault) {
    struct CASE {
        const char* tag;
        const char* value;
        const char* log;  // the value as logged and the range
    } cases[] = {
        {"memory_size_mb", "nan", "nan is out of range (0 to 2.14748e+09); using 0"},
        {"memory_size_mb", "inf", "inf is out of range (0 to 2.14748e+09); using 0"},
        {"memory_size_mb", "1e308", "1e+308 is out of range (0 to 2.14748e+09); using 0"},
        {"memory_size_mb", "-1", "-1 is out of range (0 to 2.14748e+09); using 0"},
        {"job_duration", "nan", "nan is out of range (0 to 2.14748e+09); using 0"},
        {"job_duration", "1e10", "1e+10 is out of range (0 to 2.14748e+09); using 0"},
        {"job_duration", "-86400", "-86400 is out of range (0 to 2.14748e+09); using 0"},
        {"minimum_checkpoint_interval", "nan", "nan is out of range (0 to 2.14748e+09); using 600"},
        {"minimum_checkpoint_interval", "-inf",
         "-inf is out of range (0 to 2.14748e+09); using 600"},
        {"minimum_checkpoint_interval", "1e308",
         "1e+308 is out of range (0 to 2.14748e+09); using 600"},
        {"pf_guest_port", "-1", "-1 is out of range (0 to 65535); using 0"},
        {"pf_guest_port", "65536", "65536 is out of range (0 to 65535); using 0"},
        {"pf_host_port", "2147483647", "2147483647 is out of range (0 to 65535); using 0"},
    };
    for (const CASE& c : cases) {
        VBOX_JOB job;
        std::string text =
            std::string("<vbox_job><") + c.tag + ">" + c.value + "</" + c.tag + "></vbox_job>";
        Texts log = log_texts([&] { EXPECT_EQ(parse_text(text, job), 0) << text; });
        EXPECT_EQ(log, (Texts{std::string(c.tag) + " " + c.log})) << text;
        expect_defaults(job);
    }
}

TEST(VboxJob, NumbersWithinRangeAreKept) {
    VBOX_JOB job;
    Texts log = log_texts([&] {
        EXPECT_EQ(parse_text("<vbox_job><memory_size_mb>0</memory_size_mb>"
                             "<job_duration>2147483647</job_duration>"
                             "<minimum_checkpoint_interval>0</minimum_checkpoint_interval>"
                             "<pf_guest_port>65535</pf_guest_port></vbox_job>",
                             job),
                  0);
    });
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(job.job_duration, 2147483647);
    EXPECT_EQ(job.minimum_checkpoint_interval, 0);
    EXPECT_EQ(job.pf_guest_port, 65535);
}

// A wrong root and a cut file share one return code and log nothing themselves. An end tag that
// lacks its closing > does not count as the end of the job.
TEST(VboxJob, WrongRootOrCutFileFails) {
    struct CASE {
        const char* text;
        Texts log;
    } cases[] = {
        {"", {}},
        {"<job><os_name>Linux</os_name></job>", {}},
        {"just text", {}},
        {"<?xml version=\"1.0\"?><vbox_jobs></vbox_jobs>", {}},
        {"<vbox_job><os_name>Linux</os_name>", {}},
        {"<vbox_job><os_name>Linux</os_name></vbox_job", {}},
        // The value read meets the end of input: its tag was not taken.
        {"<vbox_job><os_name>Linux</os_name><memory_size_mb>10",
         {"VBOX_JOB::parse(): unexpected text memory_size_mb"}},
    };
    for (const CASE& c : cases) {
        VBOX_JOB job;
        Texts log = log_texts([&] { EXPECT_EQ(parse_text(c.text, job), ERR_XML_PARSE) << c.text; });
        EXPECT_EQ(log, c.log) << c.text;
    }
    // The result is ignored here because the loop has covered it. What matters is that fields read
    // before the failure stay set.
    VBOX_JOB job;
    parse_text("<vbox_job><os_name>Linux</os_name>", job);
    EXPECT_EQ(job.os_name, "Linux");
}

// The failure to open comes before any reading, so the job still holds its defaults.
TEST_F(VboxJobFile, MissingFileIsAnOpenError) {
    VBOX_JOB job;
    Texts log = log_texts([&] { EXPECT_EQ(job.parse(), ERR_FOPEN); });
    EXPECT_EQ(log, Texts{"VBOX_JOB::parse(): can't open job file vbox_job.xml"});
    expect_defaults(job);
}

TEST_F(VboxJobFile, CutFileFails) {
    // The first 200 characters must contain the whole os_name element but not the end of the job.
    // Mind this when editing example.xml.
    write_file("vbox_job.xml", fixture("example.xml").substr(0, 200));
    VBOX_JOB job;
    EXPECT_EQ(job.parse(), ERR_XML_PARSE);
    EXPECT_EQ(job.os_name, "Linux26_64");
}

TEST_F(VboxJobFile, LinkFileIsFollowed) {
    // The target's directory has to exist before the file is written into it.
    ASSERT_EQ(mkdir(path("project").c_str(), 0755), 0);
    write_file("project/job_1.xml", "<vbox_job><os_name>Windows10_64</os_name></vbox_job>\n");
    write_file("vbox_job.xml", "<soft_link>project/job_1.xml</soft_link>\n");
    VBOX_JOB job;
    EXPECT_EQ(job.parse(), 0);
    EXPECT_EQ(job.os_name, "Windows10_64");

    // With a dangling link the message names the target, not vbox_job.xml, so the log points at
    // the file that is really absent.
    write_file("vbox_job.xml", "<soft_link>project/gone.xml</soft_link>\n");
    Texts log = log_texts([&] { EXPECT_EQ(job.parse(), ERR_FOPEN); });
    EXPECT_EQ(log, Texts{"VBOX_JOB::parse(): can't open job file project/gone.xml"});
}

// Starts from a job with every field filled, so a field that clear() forgets shows up in
// expect_defaults.
TEST(VboxJob, ClearKeepsCopyToSharedAndTriggerFiles) {
    VBOX_JOB job;
    ASSERT_EQ(parse_text(fixture("every_element.xml"), job), 0);
    job.clear();
    EXPECT_EQ(job.copy_to_shared, (Texts{"init_data.xml", "input.tar.gz"}));
    EXPECT_EQ(job.trickle_trigger_files, (Texts{"trickle_a", "trickle_b"}));
    // clear() keeps these two lists, but expect_defaults wants them empty, so they are emptied by
    // hand first.
    job.copy_to_shared.clear();
    job.trickle_trigger_files.clear();
    expect_defaults(job);
}

}  // namespace
