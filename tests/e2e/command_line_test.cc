// The real tessaron's command line: the modes that only inform (--help,
// --version, --check) and what a normal run says of its arguments and of
// its job file.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "e2e/startup_e2e_fixture.h"

namespace {

// Most cases start the binary directly through run_tessaron, without slot-runner, and judge its
// exit status, its output and the names in the folder. Each run that ends replaces out and err, so
// a case must check them before it starts the next one. The last case goes through run_job instead
// and reads tessaron's log.
class CommandLineTest : public E2eTest {
  protected:
    // Runs tessaron with args in folder (the stand-ins first on PATH); its
    // exit status, -1 when it did not exit.
    int run_tessaron(const std::string& folder, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {TESSARON_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_t pid = e2e_start_in_group(folder, argv, home_dir, path("out.txt"), path("err.txt"));
        int status = 0;
        // The wait returns when tessaron has ended, so both output files are complete when they
        // are read. On the early return out and err still hold the text of the run before.
        if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
        out = e2e_file_text(path("out.txt"));
        err = e2e_file_text(path("err.txt"));
        // A death by signal gives -1 and a failed exec gives 127, so neither can pass for the 0 or
        // 1 that the cases expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // readdir gives names in no particular order; sorting them lets two listings be compared with
    // ==. A folder that cannot be opened gives the same empty list as an empty one.
    std::vector<std::string> entries(const std::string& folder) {
        std::vector<std::string> names;
        DIR* d = opendir(folder.c_str());
        if (!d) return names;
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
        std::sort(names.begin(), names.end());
        return names;
    }

    // The folder lies in the test's own directory. Without the image it serves the case that
    // expects the error about the missing vm_image.vdi.
    std::string make_job_folder(const std::string& name, const std::string& job_xml,
                                bool with_image = true) {
        std::string folder = path(name);
        mkdir(folder.c_str(), 0700);
        write_file(name + "/vbox_job.xml", job_xml);
        if (with_image) write_file(name + "/vm_image.vdi", "stand-in image");
        return folder;
    }

    bool out_has_line(const std::string& line) const {
        // The newline put before out lets its first line match too. With a newline on both sides a
        // line must match whole: "  memory_size_mb = 512" is not found in "  memory_size_mb =
        // 5120".
        return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
    }

    std::string out;
    std::string err;
};

// Before, each of these slept five seconds and left the runtime's files in
// the folder it was run in.
TEST_F(CommandLineTest, HelpAndVersionPrintAndTouchNoFile) {
    // out.txt and err.txt go to the test's directory, not to this one, so whatever turns up here
    // was left by tessaron.
    std::string empty = path("empty");
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
    EXPECT_EQ(run_tessaron(empty, {"--version"}), 0);
    EXPECT_EQ(out, "tessaron 7.5.26160\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(run_tessaron(empty, {"--help"}), 0);
    EXPECT_EQ(out.rfind("Usage: tessaron [OPTION]...\n", 0), 0u) << out;
    // The two spaces tie the match to the option's own indented entry; a mention after a single
    // space in running text does not count.
    for (const char* option : {"--trickle", "--ncpus", "--memory_size_mb", "--vmimage",
                               "--register_only", "--check", "--help", "--version"}) {
        EXPECT_NE(out.find(std::string("  ") + option), std::string::npos) << option;
    }
    EXPECT_EQ(err, "");
    // The message is evaluated when the expectation fails, and then the list has at least one
    // name, so front() is not called on an empty vector.
    EXPECT_TRUE(entries(empty).empty()) << entries(empty).front();
}

TEST_F(CommandLineTest, CheckPassesTheExampleJobAndChangesNothing) {
    // The example is checked where it lies, from another working directory. The listings compare
    // names, so they show files added or removed, not changed contents.
    std::string example = std::string(TESSARON_EXAMPLES) + "/hello-vm";
    std::vector<std::string> before = entries(example);
    EXPECT_EQ(run_tessaron(path(""), {"--check", example}), 0) << out << err;
    EXPECT_TRUE(out_has_line("effective job:")) << out;
    EXPECT_TRUE(out_has_line("  memory_size_mb = 512")) << out;
    EXPECT_TRUE(out_has_line("  completion_trigger_file = job_done")) << out;
    EXPECT_TRUE(out_has_line("vbox_job.xml: the job can run (0 errors, 0 warnings)")) << out;
    EXPECT_EQ(err, "");
    EXPECT_EQ(entries(example), before);
}

// Each of the lines must appear whole in the output; further output does not fail the case.
struct FOLDER_CASE {
    const char* what;
    std::string job_xml;
    bool with_image;
    std::vector<std::string> lines;
};

TEST_F(CommandLineTest, CheckFailsOnEachMistakeWithItsLine) {
    const FOLDER_CASE cases[] = {
        {"typos in element names",
         "<vbox_job>\n  <os_name>Linux26_64</os_name>\n  <memory_size_md>2048</memory_size_md>\n"
         "  <enable_shared_directory/>\n"
         "  <completion_triger_file>done</completion_triger_file>\n</vbox_job>\n",
         true,
         {"vbox_job.xml:1: error: no memory_size_mb: the VM would have no memory",
          "vbox_job.xml:3: error: unknown element <memory_size_md> in <vbox_job>; did you mean "
          "memory_size_mb?",
          "vbox_job.xml:5: error: unknown element <completion_triger_file> in <vbox_job>; did "
          "you mean completion_trigger_file?",
          "vbox_job.xml: the job cannot run (3 errors, 0 warnings)"}},
        {"a wrong root",
         "<job>\n  <os_name>Linux26_64</os_name>\n</job>\n",
         true,
         {"vbox_job.xml:1: error: the root element is <job>; a job file's is <vbox_job>"}},
        {"a controller type without its model, and a cache disk alone",
         "<vbox_job>\n  <os_name>Linux26_64</os_name>\n  <memory_size_mb>512</memory_size_mb>\n"
         "  <vm_disk_controller_type>sata</vm_disk_controller_type>\n  <enable_cache_disk/>\n"
         "</vbox_job>\n",
         true,
         {"vbox_job.xml:4: error: vm_disk_controller_type sata does not take the model PIIX4, a "
          "model of ide controllers; sata takes IntelAhci",
          "vbox_job.xml:5: warning: enable_cache_disk does nothing without "
          "enable_isocontextualization",
          "vbox_job.xml: the job cannot run (1 error, 1 warning)"}},
        {"an OS type VirtualBox does not list, and no disk image",
         "<vbox_job>\n  <os_name>Linux26_46</os_name>\n  <memory_size_mb>512</memory_size_mb>\n"
         "</vbox_job>\n",
         false,
         {"vbox_job.xml:2: error: os_name Linux26_46 is not a guest OS type of this VirtualBox; "
          "did you mean Linux26_64?"}},
    };
    int n = 0;
    for (const FOLDER_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter gives each case a fresh folder, job0, job1 and so on, so no case sees
        // another's files.
        std::string folder = make_job_folder("job" + std::to_string(n++), c.job_xml, c.with_image);
        std::vector<std::string> before = entries(folder);
        EXPECT_EQ(run_tessaron(folder, {"--check"}), 1) << out << err;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(out_has_line(line)) << line << "\n" << out;
        if (!c.with_image) {
            EXPECT_TRUE(
                out_has_line("vbox_job.xml:1: error: vm_image.vdi is missing here: the "
                             "job's disk image"))
                << out;
        }
        EXPECT_EQ(entries(folder), before);
    }
    EXPECT_EQ(run_tessaron(path(""), {"--check", path("no-such-folder")}), 1);
    EXPECT_NE(out.find("vbox_job.xml:0: error: cannot enter " + path("no-such-folder")),
              std::string::npos)
        << out;
}

// The run goes on as its job file says; the log says first what the check
// found and which arguments it did not know.
TEST_F(CommandLineTest, RunLogsTheCheckAndUnknownArgumentsAndGoesOn) {
    std::string job = JOB_XML;
    job.insert(job.find("</vbox_job>"), "  <enable_cache_disk/>\n");
    write_job(job, QUICK_GUEST);
    E2E_SESSION s = run_job({}, {"--frobnicate", "--trickle", "5", "--newer-option=1"});
    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].finish_text, "0\n") << tessaron_log();
    EXPECT_EQ(log_count("ignoring unknown argument --frobnicate"), 1) << tessaron_log();
    EXPECT_EQ(log_count("ignoring unknown argument --newer-option=1"), 1);
    // The 5 is the value of --trickle and must be consumed with it, not reported as an argument of
    // its own; the interval in the last expectation shows that it arrived.
    EXPECT_FALSE(log_has("ignoring unknown argument 5"));
    EXPECT_EQ(log_count("vbox_job.xml:7: warning: enable_cache_disk does nothing without "
                        "enable_isocontextualization"),
              1)
        << tessaron_log();
    EXPECT_TRUE(log_has("Feature: Enabling trickle-ups (Interval: 5.000000)"));
}

}  // namespace
