/*
 * Runs single start-up steps in a temporary slot directory, without starting a VM. Tests put files
 * in the slot, call one step, then compare state fields, files left behind and captured log lines;
 * the copy and folder steps return nothing, so log and files are their only results. Tables of
 * cases share one slot, so later cases overwrite or clear what earlier ones left. The step that
 * ends the process runs in a child.
 */
#include "driver/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "controller/vbox_vm.h"
#include "driver/exit_paths.h"
#include "driver/startup_steps.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/temp_dir_test.h"

using Lines = std::vector<std::string>;

namespace {

// Uses lstat, so a link counts as present even when its target is missing; a check that nothing
// was created would otherwise overlook a dangling link.
bool path_exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

}  // namespace

// The current directory is a fresh slot; the state holds a controller.
class StartupTest : public SlotDirTest {
  protected:
    void SetUp() override {
        SlotDirTest::SetUp();
        // restore_from_checkpoint writes the two host ports through state.vm, so the controller
        // has to exist before a test calls it.
        state.vm = std::make_unique<vboxmanage::VBOX_VM>();
    }

    // shared/ with a job file beside it in the slot.
    void make_shared_folder() {
        // Made by hand, so that the copy tests do not depend on prepare_shared_directory.
        ASSERT_EQ(mkdir(path("shared").c_str(), 0700), 0);
        write_file("job.dat", "job data");
    }
    Lines copy(const std::vector<std::string>& names) {
        return log_texts([&] { copy_files_to_shared(names); });
    }

    DRIVER_STATE state;
};

TEST_F(StartupTest, CpuCountText) {
    struct {
        // An option other than 0 wins over ncpus in both directions: 4 with option 2 gives 2, 2
        // with option 8 gives 8. Fractions go up, 1.5 to 2 and 2.5 to 3, and 0 with 0 still gives
        // 1.
        double ncpus, option;
        const char* text;
    } cases[] = {
        {0, 0, "1"},   {1, 1, "1"},   {0.5, 0.9, "1"}, {4, 0, "4"}, {1.5, 0, "2"},
        {0, 2.5, "3"}, {1, 2.5, "3"}, {4, 0.5, "1"},   {4, 2, "2"}, {2, 8, "8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vm_cpu_count_text(c.ncpus, c.option), c.text)
            << "ncpus " << c.ncpus << ", option " << c.option;
    }
}

TEST_F(StartupTest, NamesVmAndMedia) {
    // MD5("abc") = 900150983cd24fb0d6963f7d28e17f72, MD5("") = d41d8cd98f00b204...
    struct {
        // Standalone ignores result name, slot and image number, so image 3 still gives
        // vm_image.vdi. Otherwise the base name ends in the first 16 hex digits of the result
        // name's MD5, slot 7 gives vm_floppy_7.img and image 3 gives vm_image_3.vdi, while image 0
        // means the plain vm_image.vdi.
        bool standalone;
        const char* result_name;
        int slot, vm_image;
        bool floppy;
        const char *base, *description, *image, *floppy_file;
    } cases[] = {
        {true, "abc", 7, 0, true, "velto_standalone", "standalone", "vm_image.vdi",
         "vm_floppy.img"},
        {true, "abc", 7, 3, true, "velto_standalone", "standalone", "vm_image.vdi",
         "vm_floppy.img"},
        {false, "abc", 7, 0, true, "velto_900150983cd24fb0", "abc", "vm_image.vdi",
         "vm_floppy_7.img"},
        {false, "abc", 0, 3, false, "velto_900150983cd24fb0", "abc", "vm_image_3.vdi", ""},
        {false, "", 12, 0, true, "velto_d41d8cd98f00b204", "", "vm_image.vdi", "vm_floppy_12.img"},
    };
    for (const auto& c : cases) {
        vboxmanage::VBOX_VM vm;
        vm.enable_floppyio = c.floppy;
        APP_INIT_DATA aid;
        snprintf(aid.result_name, sizeof(aid.result_name), "%s", c.result_name);
        aid.slot = c.slot;
        DRIVER_OPTIONS options;
        options.option_vm_image = c.vm_image;
        name_vm_and_media(vm, aid, options, c.standalone);
        SCOPED_TRACE(std::string(c.standalone ? "standalone " : "") + "'" + c.result_name +
                     "' --vmimage " + std::to_string(c.vm_image));
        EXPECT_EQ(vm.vm_base_name, c.base);
        EXPECT_EQ(vm.vm_description, c.description);
        EXPECT_EQ(vm.image_file_name, c.image);
        EXPECT_EQ(vm.floppy_file_name, c.floppy_file);
        EXPECT_EQ(vm.cache_disk_file_name, "");
        EXPECT_EQ(vm.iso_file_name, "");
    }
}

TEST_F(StartupTest, NamesOptionalMediaAndTheWindow) {
    struct {
        // headless turns false only when a window is asked for and the sandbox is off, as in the
        // second row. Each medium gets its fixed name only when its own flag is set.
        bool cache, iso, window, sandbox;
        const char *cache_file, *iso_file;
        bool headless;
    } cases[] = {
        {true, false, false, false, "vm_cache.vdi", "", true},
        {false, true, true, false, "", "vm_isocontext.iso", false},
        // A service install cannot show a window; start-up refuses the pair.
        {true, true, true, true, "vm_cache.vdi", "vm_isocontext.iso", true},
    };
    for (const auto& c : cases) {
        vboxmanage::VBOX_VM vm;
        vm.enable_cache_disk = c.cache;
        vm.enable_isocontextualization = c.iso;
        APP_INIT_DATA aid;
        aid.vbox_window = c.window;
        aid.using_sandbox = c.sandbox;
        aid.ncpus = 3;
        name_vm_and_media(vm, aid, DRIVER_OPTIONS(), false);
        SCOPED_TRACE(testing::Message() << "cache " << c.cache << " iso " << c.iso << " window "
                                        << c.window << " sandbox " << c.sandbox);
        EXPECT_EQ(vm.cache_disk_file_name, c.cache_file);
        EXPECT_EQ(vm.iso_file_name, c.iso_file);
        EXPECT_EQ(vm.headless, c.headless);
        EXPECT_EQ(vm.vm_cpu_count, "3");
    }
}

TEST_F(StartupTest, RestoresTimesAndPortsFromTheCheckpoint) {
    write_file("vbox_checkpoint.xml",
               "<vbox_checkpoint>\n"
               "    <elapsed_time>123.500000</elapsed_time>\n"
               "    <cpu_time>100.000000</cpu_time>\n"
               "    <webapi_port>8080</webapi_port>\n"
               "    <remote_desktop_port>3390</remote_desktop_port>\n"
               "</vbox_checkpoint>\n");
    // Stands for a port set before the checkpoint is read; the checkpoint's 8080 has to replace
    // it.
    state.vm->pf_host_port = 5000;
    restore_from_checkpoint(state);
    // One saved value feeds several fields, so that later differences count from the restored
    // point. start_up_vm takes a current_cpu_time above 0 to mean that a snapshot exists. 123.5
    // and 100 are exact in binary, so plain equality holds.
    EXPECT_EQ(state.elapsed_time, 123.5);
    EXPECT_EQ(state.last_checkpoint_elapsed, 123.5);
    EXPECT_EQ(state.current_cpu_time, 100);
    EXPECT_EQ(state.starting_cpu_time, 100);
    EXPECT_EQ(state.last_checkpoint_cpu, 100);
    EXPECT_EQ(state.vm->pf_host_port, 8080);
    EXPECT_EQ(state.vm->remote_desktop_port, 3390);
}

TEST_F(StartupTest, WithoutCheckpointStartsFromZeroAndDropsTheJobFilesHostPort) {
    // Both ports are set beforehand, so the zeros below can come only from
    // restore_from_checkpoint.
    state.vm->pf_host_port = 5000;
    state.vm->remote_desktop_port = 3390;
    restore_from_checkpoint(state);
    EXPECT_EQ(state.elapsed_time, 0);
    EXPECT_EQ(state.current_cpu_time, 0);
    EXPECT_EQ(state.vm->pf_host_port, 0);
    EXPECT_EQ(state.vm->remote_desktop_port, 0);
}

TEST_F(StartupTest, StopsOnlyWhenTheDurationIsAlreadyExceeded) {
    const char* const DETECTED = "Detected: Minimum checkpoint interval (600.000000 seconds)";
    struct {
        // Elapsed time must be greater than the duration to stop the job: 100.5 against 100 ends
        // it, 100 against 100 goes on. A duration of 0 sets no limit, so even 5000 seconds pass.
        // 90.7 is cut to 90, not rounded to 91, as the message shows.
        const char* duration;
        const char* elapsed;
        int status;
        Lines lines;
    } cases[] = {
        {"100",
         "100.5",
         DRIVER_DURATION_USED_UP_STATUS,
         {DETECTED, "Ending: the job's duration of 100 seconds was used up before this start."}},
        // In whole seconds.
        {"90.7",
         "100",
         DRIVER_DURATION_USED_UP_STATUS,
         {DETECTED, "Ending: the job's duration of 90 seconds was used up before this start."}},
        {"100", "100", 0, {DETECTED}},
        {"0", "5000", 0, {DETECTED}},
    };
    for (const auto& c : cases) {
        // A new state for each case, because start_up_job fills it in and values would otherwise
        // carry over.
        DRIVER_STATE s;
        s.vm = std::make_unique<vboxmanage::VBOX_VM>();
        // A job the job check finds nothing wrong with.
        write_file("vbox_job.xml",
                   std::string("<vbox_job>\n<os_name>Linux26_64</os_name>\n<memory_size_mb>512"
                               "</memory_size_mb>\n<job_duration>") +
                       c.duration + "</job_duration>\n</vbox_job>\n");
        write_file("vm_image.vdi", "");
        write_file("vbox_checkpoint.xml", std::string("<vbox_checkpoint>\n<elapsed_time>") +
                                              c.elapsed + "</elapsed_time>\n</vbox_checkpoint>\n");
        int status = -1;
        Lines lines = log_texts([&] { status = start_up_job(s); });
        EXPECT_EQ(status, c.status) << "duration " << c.duration << ", elapsed " << c.elapsed;
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(StartupTest, PreparesTheSharedDirectory) {
    mkdir("elsewhere", 0700);
    struct {
        const char* label;
        void (*make)();
        Lines lines;
    } cases[] = {
        {"missing", [] {}, {}},
        {"directory", [] { mkdir("shared", 0700); }, {}},
        {"file",
         [] { fclose(fopen("shared", "w")); },
         {"ERROR: 'shared' exists but is not a directory."}},
        {"link to a directory",
         [] { (void)!symlink("elsewhere", "shared"); },
         {"ERROR: 'shared' exists but is not a directory."}},
    };
    for (const auto& c : cases) {
        // Clears the directory or file the last case left, so that make starts with the name free.
        remove("shared");
        rmdir("shared");
        c.make();
        EXPECT_EQ(log_texts(prepare_shared_directory), c.lines) << c.label;
        struct stat st;
        ASSERT_EQ(lstat("shared", &st), 0) << c.label;
        // A case without an error line must end with a real directory; in the first row the step
        // itself has to create it. lstat above keeps a link from passing for one.
        if (c.lines.empty()) {
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.label;
        }
    }
}

TEST_F(StartupTest, CopiesMissingFilesAndLeavesPresentOnes) {
    make_shared_folder();
    write_file("other.dat", "new");
    write_file("shared/other.dat", "the guest's");
    // Three outcomes in one call: job.dat is copied, other.dat is passed over without a log line
    // because its place is taken, and absent.dat fails when its source cannot be opened, before
    // anything is created in shared/.
    EXPECT_EQ(copy({"job.dat", "other.dat", "absent.dat"}),
              (Lines{"Successfully copied 'job.dat' to the shared directory.",
                     "Failed to copy 'absent.dat' to the shared directory."}));
    EXPECT_EQ(read_file("shared/job.dat"), "job data");
    EXPECT_EQ(read_file("shared/other.dat"), "the guest's");
    EXPECT_FALSE(path_exists("shared/absent.dat"));
}

TEST_F(StartupTest, RefusesNamesThatLeaveTheFolders) {
    make_shared_folder();
    // With shared/a in place, a/../../b would really lead to b in the slot, so the refusal comes
    // from the name check and not from a missing folder.
    ASSERT_EQ(mkdir(path("shared/a").c_str(), 0700), 0);
    for (const std::string name : {"../x", "/etc/passwd", "", "a/../../b"}) {
        EXPECT_EQ(copy({name}),
                  Lines{"ERROR: Refusing unsafe file name '" + name + "' for copy_to_shared."});
    }
    EXPECT_FALSE(path_exists("x"));
    EXPECT_FALSE(path_exists("b"));
    EXPECT_FALSE(path_exists("shared/etc"));
}

TEST_F(StartupTest, NeverWritesThroughALinkInShared) {
    make_shared_folder();
    ASSERT_EQ(mkdir(path("host").c_str(), 0700), 0);
    write_file("host/secret", "host file");
    // Three ways out of shared/: a link to an existing file, a link to a name not there yet, which
    // a create that follows links would make in host/, and a link standing in for a folder on the
    // path.
    ASSERT_EQ(symlink(path("host/secret").c_str(), path("shared/job.dat").c_str()), 0);
    ASSERT_EQ(symlink(path("host/new").c_str(), path("shared/dangling").c_str()), 0);
    ASSERT_EQ(symlink(path("host").c_str(), path("shared/sub").c_str()), 0);
    write_file("dangling", "job data");
    ASSERT_EQ(mkdir(path("sub").c_str(), 0700), 0);
    // The source exists, so the failure for sub/file comes from the link shared/sub on the way to
    // the target.
    write_file("sub/file", "job data");

    // A link in the file's place counts as the file being there; a link on
    // the way to it makes the copy fail.
    EXPECT_EQ(copy({"job.dat", "dangling", "sub/file"}),
              Lines{"Failed to copy 'sub/file' to the shared directory."});
    EXPECT_EQ(read_file("host/secret"), "host file");
    EXPECT_FALSE(path_exists("host/new"));
    EXPECT_FALSE(path_exists("host/file"));
}

TEST_F(StartupTest, CopiesIntoARealSubdirectory) {
    make_shared_folder();
    // Counterpart of the linked sub in the test before: nested paths are accepted when the folder
    // is real.
    ASSERT_EQ(mkdir(path("shared/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(path("sub").c_str(), 0700), 0);
    write_file("sub/file", "nested");
    EXPECT_EQ(copy({"sub/file"}), Lines{"Successfully copied 'sub/file' to the shared directory."});
    EXPECT_EQ(read_file("shared/sub/file"), "nested");
}

TEST_F(StartupTest, FailedTemporaryExitEndsWithZeroAndNoFinishFile) {
    // A directory in the file's place makes the runtime's write fail.
    ASSERT_EQ(mkdir("velto_temporary_exit", 0700), 0);
    std::string err = path("child_stderr.txt");
    // end_temporarily ends the process, hence the child. Returning 1 for a failed redirection
    // keeps that apart from the expected status 0.
    int status = run_in_child([&err] {
        if (!freopen(err.c_str(), "w", stderr)) return 1;
        end_temporarily(86400, "Detection of VM Hypervisor failed.");
    });
    EXPECT_EQ(status, 0);
    EXPECT_NE(read_file("child_stderr.txt")
                  .find("ERROR: velto_temporary_exit could not be written (-108); exiting so that "
                        "the job is restarted.\n"),
              std::string::npos)
        << read_file("child_stderr.txt");
    // access gives 0 for a file that exists, so any other result means no finish file was written.
    EXPECT_NE(access("velto_finish_called", F_OK), 0);
}
