/*
 * Tests the job check by comparing whole report lines, so a changed line number, severity or
 * wording fails a case. Most job texts are built from a shared good head plus a few lines of their
 * own, and the text check is run on them directly. The media tests run the text check first and
 * hand its result on, because the media check takes the job's settings from there. The OS type
 * test does the same with short lists written in the test, so it needs no VirtualBox.
 */
#include "driver/job_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir_test.h"

namespace {

// The lines a good job needs, after which each case's own lines come: a
// problem on line N of a case is on line N + 4 of the file.
const char GOOD_HEAD[] =
    "<vbox_job>\n"
    "  <os_name>Linux26_64</os_name>\n"
    "  <memory_size_mb>1024</memory_size_mb>\n"
    "  <enable_shared_directory/>\n";

std::string job(const std::string& lines) {
    return GOOD_HEAD + lines + "</vbox_job>\n";
}

// Formats the problems in the order the check left them, without sorting, so the expected lists
// also fix the order in which problems are found.
std::vector<std::string> problem_lines(const JOB_CHECK& check) {
    std::vector<std::string> lines;
    for (const JOB_PROBLEM& p : check.problems) lines.push_back(problem_line(p));
    return lines;
}

// One row of the table: what names the case in a failure message, text is the complete file, and
// problems holds the full expected report. An empty list means that the check must stay silent,
// warnings included.
struct CHECK_CASE {
    const char* what;
    std::string text;
    std::vector<std::string> problems;
};

// Runs the text check over a table that mixes faulty files with correct ones that look unusual,
// such as a controller name in other letter case or a port in hexadecimal. The correct ones guard
// against a check that is stricter than the job reader.
TEST(JobCheck, EachMistakeIsReportedOnItsLine) {
    const CHECK_CASE cases[] = {
        {"a good job", job("  <job_duration>3600</job_duration>\n"), {}},
        {"a typo in an element's name",
         job("  <memory_size_md>2048</memory_size_md>\n"),
         {"vbox_job.xml:5: error: unknown element <memory_size_md> in <vbox_job>; did you mean "
          "memory_size_mb?"}},
        {"a typo in a trigger file's element",
         job("  <completion_triger_file>done</completion_triger_file>\n"),
         {"vbox_job.xml:5: error: unknown element <completion_triger_file> in <vbox_job>; did you "
          "mean completion_trigger_file?"}},
        {"a name far from every element",
         job("  <colour>red</colour>\n"),
         {"vbox_job.xml:5: error: unknown element <colour> in <vbox_job>"}},
        {"a wrong root",
         "<job>\n  <os_name>Linux26_64</os_name>\n</job>\n",
         {"vbox_job.xml:1: error: the root element is <job>; a job file's is <vbox_job>"}},
        {"no element at all",
         "\n\n",
         {"vbox_job.xml:3: error: no document element: the file holds no <vbox_job>"}},
        {"an unclosed element",
         job("  <job_duration>3600\n  <enable_network/>\n"),
         {"vbox_job.xml:5: error: <job_duration> is not closed before </vbox_job> (line 7)"}},
        {"a mistyped end tag",
         job("  <job_duration>3600</job_duraton>\n"),
         {"vbox_job.xml:5: error: </job_duraton> closes no open element",
          "vbox_job.xml:5: error: <job_duration> is not closed before </vbox_job> (line 6)"}},
        {"a file cut short",
         std::string(GOOD_HEAD) + "  <enable_network/>\n",
         {"vbox_job.xml:1: error: <vbox_job> is never closed"}},
        {"memory 0",
         "<vbox_job>\n<os_name>Linux26_64</os_name>\n<memory_size_mb>0</memory_size_mb>\n</"
         "vbox_job>\n",
         {"vbox_job.xml:3: error: memory_size_mb 0: the VM would have no memory"}},
        {"no memory at all",
         "<vbox_job>\n<os_name>Linux26_64</os_name>\n</vbox_job>\n",
         {"vbox_job.xml:1: error: no memory_size_mb: the VM would have no memory"}},
        {"no OS type",
         "<vbox_job>\n<memory_size_mb>512</memory_size_mb>\n</vbox_job>\n",
         {"vbox_job.xml:1: error: no os_name: VirtualBox needs the guest's OS type"}},
        {"a number as text",
         job("  <job_duration>one day</job_duration>\n"),
         {"vbox_job.xml:5: error: job_duration 'one day' is not a number"}},
        {"a negative duration",
         job("  <job_duration>-5</job_duration>\n"),
         {"vbox_job.xml:5: error: job_duration -5 is negative"}},
        {"a duration past an int of seconds",
         job("  <minimum_checkpoint_interval>1e10</minimum_checkpoint_interval>\n"),
         {"vbox_job.xml:5: error: minimum_checkpoint_interval 1e10 is beyond 2147483647"}},
        {"a port past 65535",
         job("  <pf_guest_port>70000</pf_guest_port>\n"),
         {"vbox_job.xml:5: error: pf_guest_port 70000 is not a port (1 to 65535; 0, no web "
          "application, is the default)"}},
        {"a rule's port out of range",
         job("  <port_forward>\n    <host_port>0</host_port>\n    <guest_port>80</guest_port>\n"
             "  </port_forward>\n"),
         {"vbox_job.xml:6: error: host_port '0' is not a port (1 to 65535)"}},
        {"a rule without its guest port",
         job("  <port_forward><host_port>5000</host_port></port_forward>\n"),
         {"vbox_job.xml:5: error: port_forward without guest_port"}},
        {"a rule going past the last port",
         job("  <port_forward><host_port>65534</host_port><guest_port>80</guest_port>"
             "<nports>3</nports></port_forward>\n"),
         {"vbox_job.xml:5: error: nports 3 from host port 65534 goes past port 65535"}},
        {"a typo inside a rule",
         job("  <port_forward><host_port>5000</host_port><guest_prot>80</guest_prot>"
             "</port_forward>\n"),
         {"vbox_job.xml:5: error: unknown element <guest_prot> in <port_forward>; did you mean "
          "guest_port?",
          "vbox_job.xml:5: error: port_forward without guest_port"}},
        {"a flag as a word",
         job("  <enable_network>yes</enable_network>\n"),
         {"vbox_job.xml:5: error: enable_network 'yes' is not a flag: write <enable_network/> to "
          "set it, or 0 or 1"}},
        {"a SATA controller with the IDE default model",
         job("  <vm_disk_controller_type>sata</vm_disk_controller_type>\n"),
         {"vbox_job.xml:5: error: vm_disk_controller_type sata does not take the model PIIX4, a "
          "model of ide controllers; sata takes IntelAhci"}},
        {"an IDE controller with a SCSI model",
         job("  <vm_disk_controller_model>LsiLogic</vm_disk_controller_model>\n"),
         {"vbox_job.xml:5: error: vm_disk_controller_type ide does not take the model LsiLogic, "
          "a model of scsi controllers; ide takes PIIX3, PIIX4 or ICH6"}},
        {"a matching pair in other letter case",
         job("  <vm_disk_controller_type>SATA</vm_disk_controller_type>\n"
             "  <vm_disk_controller_model>IntelAHCI</vm_disk_controller_model>\n"),
         {}},
        {"ISO contextualization moves the default controller itself",
         job("  <vm_disk_controller_type>ide</vm_disk_controller_type>\n"
             "  <enable_isocontextualization/>\n"),
         {}},
        {"a cache disk alone",
         job("  <enable_cache_disk/>\n"),
         {"vbox_job.xml:5: warning: enable_cache_disk does nothing without "
          "enable_isocontextualization"}},
        {"a flag written with an end tag",
         job("  <enable_network></enable_network>\n"),
         {"vbox_job.xml:5: warning: <enable_network></enable_network> leaves enable_network "
          "off: write <enable_network/> to set it"}},
        {"ports as the job reader takes them",
         job("  <pf_guest_port>0x50</pf_guest_port>\n  <pf_host_port>010</pf_host_port>\n"),
         {}},
        {"ISO contextualization with another IDE model",
         job("  <enable_isocontextualization/>\n"
             "  <vm_disk_controller_model>PIIX3</vm_disk_controller_model>\n"),
         {"vbox_job.xml:6: error: enable_isocontextualization needs three drives, more than the "
          "IDE model PIIX3 has; give sata and IntelAhci, or the model PIIX4"}},
        {"the floppy's data format without the floppy",
         job("  <enable_murv_dataformat/>\n"),
         {"vbox_job.xml:5: warning: enable_murv_dataformat shapes the floppy's init data, but "
          "enable_floppyio is not set"}},
        {"a trigger name leaving shared/",
         job("  <trickle_trigger_file>../../x</trickle_trigger_file>\n"),
         {"vbox_job.xml:5: error: trickle_trigger_file '../../x' is not a name inside shared/: the "
          "guest can never write it there"}},
        {"an upload with an absolute name",
         job("  <intermediate_upload_file>/etc/passwd</intermediate_upload_file>\n"),
         {"vbox_job.xml:5: error: intermediate_upload_file '/etc/passwd' is not a name inside "
          "shared/: the guest can never write it there"}},
        {"a trigger file without the shared folder",
         "<vbox_job>\n<os_name>Linux26_64</os_name>\n<memory_size_mb>512</memory_size_mb>\n"
         "<completion_trigger_file>done</completion_trigger_file>\n</vbox_job>\n",
         {"vbox_job.xml:4: error: completion_trigger_file needs enable_shared_directory: without "
          "it there is no shared/"}},
        {"a single value given twice",
         job("  <job_duration>60</job_duration>\n  <job_duration>120</job_duration>\n"),
         {"vbox_job.xml:6: warning: job_duration is given again (first on line 5); this value is "
          "used"}},
        {"an element inside a value",
         job("  <job_duration><seconds>60</seconds></job_duration>\n"),
         {"vbox_job.xml:5: error: <job_duration> takes a value, not an element <seconds>"}},
        {"comments, a prolog and entities",
         "<?xml version=\"1.0\"?>\n<!-- a <job> -->\n" +
             job("  <copy_to_shared>a&amp;b</copy_to_shared>\n"),
         {}},
    };
    for (const CHECK_CASE& c : cases) {
        // The cases share one assertion, so the trace is what tells which of them failed.
        SCOPED_TRACE(c.what);
        JOB_CHECK check = check_job_text(c.text);
        // Compares count, order and wording together; an extra problem fails the case just as a
        // lost one does.
        EXPECT_EQ(problem_lines(check), c.problems) << c.text;
        int errors = 0;
        // The expected number of errors is taken from the expected lines, so a row needs no
        // separate count. A row with just a warning gives 0, which proves that errors() leaves
        // warnings out.
        for (const std::string& p : c.problems) errors += p.find(": error: ") != std::string::npos;
        EXPECT_EQ(check.errors(), errors);
    }
}

// Pins both sides of the closeness limit: names one edit away from a known one are matched, while
// names far from the list give an empty string, so that a report does not suggest something
// unrelated.
TEST(JobCheck, NearestNameOnlyForTypos) {
    const std::vector<std::string> known = {"memory_size_mb", "job_duration", "nports"};
    // One letter replaced, then below one underscore left out and one final letter left out: the
    // three simple kinds of slip.
    EXPECT_EQ(nearest_name("memory_size_md", known), "memory_size_mb");
    EXPECT_EQ(nearest_name("jobduration", known), "job_duration");
    EXPECT_EQ(nearest_name("nport", known), "nports");
    EXPECT_EQ(nearest_name("colour", known), "");
    // A very short name is few edits from nothing in particular, so it must not be matched to
    // whatever name happens to be shortest.
    EXPECT_EQ(nearest_name("x", known), "");
}

// Gives the media tests a directory of their own, in which a test creates just the files its
// layout has.
class JobMediaCheck : public TempDirTest {
  protected:
    // Checks a good job with the given extra lines against the files now in dir, and returns the
    // media problems alone. The image argument stands for the disk image the run would use.
    std::vector<std::string> media_problems(const std::string& lines, const std::string& image) {
        // The text check has to come first: it fills in whether the job uses ISO contextualization
        // and the cache disk, which decides the files that are looked for.
        JOB_CHECK check = check_job_text(job(lines));
        // Drops the problems of the text but keeps the other fields, so the settings found and the
        // root's line still reach the media check.
        check.problems.clear();
        check_job_media(dir, image, check);
        return problem_lines(check);
    }
};

// Walks one directory through several layouts. Files are added and never removed, so the steps
// depend on their order: the first expectations hold only while vm_image.vdi does not exist yet.
TEST_F(JobMediaCheck, EachLayoutNeedsItsFiles) {
    EXPECT_EQ(media_problems("", "vm_image.vdi"),
              std::vector<std::string>{"vbox_job.xml:1: error: vm_image.vdi is missing in " + dir +
                                       ": the job's disk image"});
    // An empty file is enough here, because the check looks for the file and not for a valid disk
    // image.
    write_file("vm_image_2.vdi", "");
    // The same question as before now gives a warning: a numbered image shows that the folder may
    // be meant for a run with --vmimage, which the check cannot know.
    EXPECT_EQ(
        media_problems("", "vm_image.vdi"),
        std::vector<std::string>{"vbox_job.xml:1: warning: vm_image.vdi is missing in " + dir +
                                 ": the job's disk image (vm_image_N.vdi is there: run with "
                                 "--vmimage N)"});
    // With the numbered image asked for by name, the missing vm_image.vdi no longer matters.
    EXPECT_TRUE(media_problems("", "vm_image_2.vdi").empty());
    write_file("vm_image.vdi", "");
    EXPECT_TRUE(media_problems("", "vm_image.vdi").empty());

    // Both settings are given, because the cache disk counts only together with ISO
    // contextualization.
    const std::string iso = "  <enable_isocontextualization/>\n  <enable_cache_disk/>\n";
    // vm_image.vdi is present by now, yet two errors are expected: this kind of job needs the ISO
    // image and the cache disk instead. The ISO image comes first in the report.
    EXPECT_EQ(media_problems(iso, "vm_image.vdi"),
              (std::vector<std::string>{
                  "vbox_job.xml:1: error: vm_isocontext.iso is missing in " + dir +
                      ": the ISO image the VM boots with enable_isocontextualization",
                  "vbox_job.xml:1: error: vm_cache.vdi is missing in " + dir +
                      ": the cache disk of enable_cache_disk"}));
    write_file("vm_isocontext.iso", "");
    write_file("vm_cache.vdi", "");
    // Adding exactly the two files named in the errors clears the report.
    EXPECT_TRUE(media_problems(iso, "vm_image.vdi").empty());
}

// Covers the three outcomes of the OS type check: no list to compare with, a listed type, and a
// type that is not listed.
TEST(JobCheck, OsTypeMustBeOneVirtualBoxLists) {
    JOB_CHECK check = check_job_text(job(""));
    // An empty list stands for a machine where VirtualBox gave no answer. Reporting an error here
    // would reject good jobs wherever the tool is absent.
    check_job_os_type({}, check);
    EXPECT_TRUE(check.problems.empty());
    check_job_os_type({"Other", "Linux26_64"}, check);
    EXPECT_TRUE(check.problems.empty());

    JOB_CHECK typo = check_job_text(
        "<vbox_job>\n<memory_size_mb>512</memory_size_mb>\n<os_name>Linux26_46</os_name>\n"
        "</vbox_job>\n");
    // Two digits are swapped, 46 for 64, which is still close enough for the suggestion.
    check_job_os_type({"Other", "Linux26_64"}, typo);
    EXPECT_EQ(problem_lines(typo),
              std::vector<std::string>{"vbox_job.xml:3: error: os_name Linux26_46 is not a guest "
                                       "OS type of this VirtualBox; did you mean Linux26_64?"});
}

}  // namespace
