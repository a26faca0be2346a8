/*
 * Exercises VBOX_VM's start-up and host queries against a simulated VBoxManage. A test describes
 * the simulated installation with set_faults, calls a method, and compares the returned code and
 * the strings it filled in; several also compare the log lines, slot/vbox_replay.txt or the
 * arguments the simulator recorded. The replay holds command lines as text and the recorded calls
 * hold split arguments, so a retry shows up in both. Tests that run initialize() load the init
 * data first, because initialize() reads it. Environment variables steer the code under test, so
 * the fixture and SCOPED_ENV put them back afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "controller/vbox_output.h"
#include "controller/vbox_vm.h"
#include "lib/text/error_codes.h"
#include "runtime/init_data_store.h"
#include "support/log_capture.h"
#include "support/vbox_sim_fixture.h"

namespace {

using TEXTS = std::vector<std::string>;
using ARGS = std::vector<std::string>;

// Adds a private HOME to the simulator fixture. HOME changes after the base set-up and is put back
// before the base tear-down, so the two layers nest; a test that overrides either step has to keep
// that order.
class VboxVmEnvironmentTest : public VboxSimTest {
  protected:
    void SetUp() override {
        VboxSimTest::SetUp();
        const char* old_home = getenv("HOME");
        // Kept apart from saved_home because an unset HOME and an empty one differ: initialize()
        // takes the project directory's neighbour for the first, but builds "/.VirtualBox" from
        // the second.
        had_home = old_home != nullptr;
        // Copied at once, since the setenv below may invalidate the pointer getenv returned.
        if (old_home) saved_home = old_home;
        // Never the tester's own home: VirtualBox's files would land there.
        setenv("HOME", path("h").c_str(), 1);
    }
    void TearDown() override {
        if (had_home) {
            setenv("HOME", saved_home.c_str(), 1);
        } else {
            unsetenv("HOME");
        }
        // initialize() may point VBOX_USER_HOME elsewhere and HomeDirectoryChoice unsets it, so it
        // names the simulator's directory again before the base tear-down runs.
        setenv("VBOX_USER_HOME", home.c_str(), 1);
        VboxSimTest::TearDown();
    }

    // The runtime's init data: from init_data.xml in the slot when xml is
    // given, else the record of a wrapper without a client.
    void load_init_data_file(const std::string& xml) {
        // An empty xml writes nothing and removes nothing, so a file from an earlier call in the
        // same test is not cleared here.
        if (!xml.empty()) write_file("slot/init_data.xml", xml);
        // The captured text is dropped. GoogleTest allows one stderr capture at a time, so the
        // matching GetCapturedStderr must follow before another starts.
        testing::internal::CaptureStderr();  // "running in standalone mode"
        load_init_data();
        testing::internal::GetCapturedStderr();
    }

    // Reduces the recorded calls to their arguments, in call order, so that a whole run compares
    // with one expected vector and an extra or missing command fails the test.
    std::vector<ARGS> call_args() const {
        std::vector<ARGS> result;
        for (const SIM_CALL_ARGS& call : calls()) result.push_back(call.args);
        return result;
    }

    // The lines of log_texts that are warnings.
    static TEXTS warnings(const TEXTS& lines) {
        TEXTS result;
        for (const std::string& line : lines) {
            // The prefix is 8 characters long. A shorter line compares unequal instead of
            // throwing, because position 0 is valid even in an empty string.
            if (line.compare(0, 8, "WARNING:") == 0) result.push_back(line);
        }
        return result;
    }

    // GoogleTest builds a new fixture object for each test, so nothing carries over between tests;
    // loops that need clean members per case declare a local VBOX_VM instead.
    vboxmanage::VBOX_VM vm;
    bool had_home = false;
    std::string saved_home;
};

TEST_F(VboxVmEnvironmentTest, InitializeReadsVersionAndGuestAdditions) {
    struct CASE {
        const char* version;
        // The comparison is strict: 4.2.0 is not newer than (4, 2, 0), while 4.3.0 is newer than
        // that but not than (4, 3, 0). The later rows check that a revision suffix such as r93733
        // does not disturb it.
        bool newer_than_4_2_0;
        bool newer_than_4_3_0;
    } cases[] = {
        {"4.2.0", false, false},       {"4.3.0", true, false},       {"4.3.12r93733", true, true},
        {"7.0.14r161095", true, true}, {"7.2.4r170995", true, true},
    };
    load_init_data_file("");
    for (const CASE& c : cases) {
        set_faults(std::string("version ") + c.version + "\n");
        // A new object per version, so that text read for the previous row cannot satisfy this
        // row's checks.
        vboxmanage::VBOX_VM fresh;
        ASSERT_EQ(fresh.initialize(), 0) << c.version;
        EXPECT_EQ(fresh.virtualbox_home, home) << c.version;
        EXPECT_EQ(fresh.version_text,
                  std::string("VirtualBox VboxManage Interface (Version: ") + c.version + ")");
        EXPECT_EQ(fresh.guest_additions_iso, home + "/VBoxGuestAdditions.iso") << c.version;
        EXPECT_EQ(fresh.virtualbox_version_newer_than(4, 2, 0), c.newer_than_4_2_0) << c.version;
        EXPECT_EQ(fresh.virtualbox_version_newer_than(4, 3, 0), c.newer_than_4_3_0) << c.version;
    }
    // Two traced commands per initialize, exactly as the logs show them.
    std::string replay;
    for (size_t i = 0; i < std::size(cases); i++) {
        // The blank after --version belongs to the command text in read_virtualbox_version();
        // "list systemproperties" is written without one. The replay keeps that difference, the
        // split arguments below do not.
        replay += "VBoxManage -q --version \nVBoxManage -q list systemproperties\n";
    }
    EXPECT_EQ(read_file("slot/vbox_replay.txt"), replay);
    std::vector<ARGS> args = call_args();
    // Five versions at two commands each make ten calls. The assertion stops the test before
    // args[0] and args[1] could be read from a shorter vector.
    ASSERT_EQ(args.size(), 2 * std::size(cases));
    EXPECT_EQ(args[0], (ARGS{"-q", "--version"}));
    EXPECT_EQ(args[1], (ARGS{"-q", "list", "systemproperties"}));
}

// initialize() drops the result of find_guest_additions(), so a host without the image still
// returns 0; asking directly reveals the ERR_NOT_FOUND.
TEST_F(VboxVmEnvironmentTest, InitializeWithoutGuestAdditionsStillSucceeds) {
    set_faults("guest-additions none\n");
    load_init_data_file("");
    ASSERT_EQ(vm.initialize(), 0);
    EXPECT_EQ(vm.guest_additions_iso, "");
    std::string path = "untouched";
    EXPECT_EQ(vm.find_guest_additions(path), ERR_NOT_FOUND);
    // The label is printed with nothing after it, so list_value() overwrites the caller's text
    // with an empty string before it reports the failure. A label that is absent leaves the text
    // alone, as DefaultInterfaceIsTheFirstListed shows.
    EXPECT_EQ(path, "");
}

TEST_F(VboxVmEnvironmentTest, FailedVersionQueryEndsInitialize) {
    // Retried: five pauses of a second.
    set_faults("on --version do error E_FAIL 0x80004005 The service is gone\n");
    load_init_data_file("");
    // The tool's code comes back as a signed 32-bit int: 0x80004005 is 2147500037, and less
    // 4294967296 that is -2147467259, the number expected in the log line below.
    TEXTS lines = log_texts([&] { EXPECT_EQ(vm.initialize(), static_cast<int>(0x80004005u)); });
    EXPECT_EQ(vm.version_text, "");
    // Still empty because initialize() returns on the version error before it looks for the image.
    EXPECT_EQ(vm.guest_additions_iso, "");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Error in version check for VM: -2147467259");
    // Six attempts at the version and nothing after them.
    EXPECT_EQ(call_args(), std::vector<ARGS>(6, ARGS{"-q", "--version"}));
}

TEST_F(VboxVmEnvironmentTest, HomeDirectoryChoice) {
    std::string project = path("project");
    // The project directory has to exist: the system resolves "project/../virtualbox" by way of
    // project, so without it make_dir would fail.
    ASSERT_EQ(mkdir(project.c_str(), 0700), 0);
    // Left unresolved on purpose, since initialize() joins the strings and stores them as they
    // are. On disk it is the same directory as path("virtualbox").
    std::string project_home = project + "/../virtualbox";
    std::string h = path("h");
    struct CASE {
        const char* name;
        bool user_home_set;  // VBOX_USER_HOME = the sim's home
        bool home_set;       // HOME = <dir>/h
        bool sandbox;
        std::string virtualbox_home;
        // Empty stands for unset. In the "HOME only" row initialize() picks a directory without
        // exporting it, as setenv runs only with a sandbox or without HOME.
        std::string user_home_after;
    } cases[] = {
        {"VBOX_USER_HOME wins", true, true, false, home, home},
        {"HOME only", false, true, false, h + "/.VirtualBox", ""},
        {"sandbox replaces VBOX_USER_HOME", true, true, true, project_home, project_home},
        {"neither set", false, false, false, project_home, project_home},
    };
    for (const CASE& c : cases) {
        load_init_data_file("<app_init_data>\n<project_dir>" + project +
                            "</project_dir>\n<using_sandbox>" + (c.sandbox ? "1" : "0") +
                            "</using_sandbox>\n</app_init_data>\n");
        std::error_code ec;
        // Two rows in a row use this directory. Without the removal, the one made for the sandbox
        // row would satisfy the check of "neither set". Failures go to ec instead of being thrown.
        std::filesystem::remove_all(path("virtualbox"), ec);
        // Both variables are set or unset anew for each row, because initialize() itself may have
        // exported VBOX_USER_HOME in the row before.
        if (c.user_home_set) {
            setenv("VBOX_USER_HOME", home.c_str(), 1);
        } else {
            unsetenv("VBOX_USER_HOME");
        }
        if (c.home_set) {
            setenv("HOME", h.c_str(), 1);
        } else {
            unsetenv("HOME");
        }
        vboxmanage::VBOX_VM fresh;
        EXPECT_EQ(fresh.initialize(), 0) << c.name;
        EXPECT_EQ(fresh.virtualbox_home, c.virtualbox_home) << c.name;
        const char* after = getenv("VBOX_USER_HOME");
        EXPECT_EQ(after ? after : "", c.user_home_after) << c.name;
        if (c.virtualbox_home == project_home) {
            struct stat st;
            EXPECT_TRUE(stat(path("virtualbox").c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                << c.name;
        }
    }
    // The stand-in kept its state where the wrapper pointed it.
    EXPECT_EQ(read_file("h/.VirtualBox/vbox-sim-syntax-errors.log"), "");
    // A call log with content proves that the "HOME only" row's commands reached the simulator
    // through this directory, which gives the empty error log beside it its meaning.
    EXPECT_NE(read_file("h/.VirtualBox/vbox-sim-calls.log"), "");
}

TEST_F(VboxVmEnvironmentTest, CheckSystemReady) {
    const std::string communication = "Communication with VM Hypervisor failed.";
    // Empty output trips two checks: this text is logged first, then the shorter one, which also
    // overwrites message. That is why this text is expected among the warnings but not as a row's
    // message.
    const std::string out_of_memory =
        "Communication with VM Hypervisor failed. (Possibly Out of Memory).";
    const std::string drivers = "Please update/recompile VirtualBox kernel drivers.";
    struct CASE {
        const char* faults;
        bool ready;
        // "untouched" means check_system_ready() wrote no reason; it assigns message only when one
        // of its checks applies.
        std::string message;
        TEXTS warnings;
    } cases[] = {
        {"", true, "untouched", {}},
        {"version 4.2.0\n", true, "untouched", {}},
        {"hostinfo kernel-module-warning\n",
         false,
         drivers,
         {"WARNING: The vboxdrv kernel module is not loaded.",
          "WARNING: Please update/recompile VirtualBox kernel drivers."}},
        // Every wording of a missing driver: no VM starts until it is fixed.
        {"hostinfo device-missing-warning\n",
         false,
         drivers,
         {"WARNING: The character device /dev/vboxdrv does not exist.",
          "WARNING: Please update/recompile VirtualBox kernel drivers."}},
        {"hostinfo device-missing-warning-debian\n",
         false,
         drivers,
         {"WARNING: The character device /dev/vboxdrv does not exist.",
          "WARNING: Please update/recompile VirtualBox kernel drivers."}},
        {"version 7.1.4r165100\nhostinfo not-compiled-warning\n",
         false,
         drivers,
         {"WARNING: The compilation of the vboxdrv.ko kernel module failed",
          "WARNING: Please update/recompile VirtualBox kernel drivers."}},
        {"hostinfo empty\n",
         false,
         communication,
         {"WARNING: " + out_of_memory, "WARNING: " + communication}},
        {"on list match \"hostinfo\" do garbage\n",
         false,
         communication,
         {"WARNING: " + communication}},
        // A failure whose text still looks like host information: not
        // ready, and no reason of its own (retried: five pauses).
        {"on list match \"hostinfo\" do error E_FAIL 0x80004005 Processor count: 2\n",
         false,
         "untouched",
         {}},
    };
    for (const CASE& c : cases) {
        set_faults(c.faults);
        std::string message = "untouched";
        bool ready = true;
        TEXTS lines = log_texts([&] { ready = vm.check_system_ready(message); });
        EXPECT_EQ(ready, c.ready) << c.faults;
        EXPECT_EQ(message, c.message) << c.faults;
        EXPECT_EQ(warnings(lines), c.warnings) << c.faults;
    }
    // One attempt each, six for the failure.
    std::string replay;
    // Nine rows: eight take one attempt and the last takes six, so 8 + 6 = 14. Empty or garbled
    // output from a command that succeeded is not retried.
    for (int i = 0; i < 14; i++) replay += "VBoxManage -q list hostinfo \n";
    EXPECT_EQ(read_file("slot/vbox_replay.txt"), replay);
    EXPECT_EQ(call_args(), std::vector<ARGS>(14, ARGS{"-q", "list", "hostinfo"}));
}

// Sets environment variables for one test, restoring them afterwards; a null
// value unsets the variable.
class SCOPED_ENV {
  public:
    // Records the old state of a variable before changing it. List a name once: entries are
    // restored front to back, so a second entry for it would bring back the value the first one
    // had set.
    SCOPED_ENV(std::initializer_list<std::pair<const char*, const char*>> vars) {
        for (const auto& v : vars) {
            const char* old = getenv(v.first);
            // The flag tells an unset variable from an empty one, and the value is copied because
            // the following setenv may invalidate old.
            saved_.push_back({v.first, old != nullptr, old ? old : ""});
            if (v.second) {
                setenv(v.first, v.second, 1);
            } else {
                unsetenv(v.first);
            }
        }
    }
    // Runs when the scope ends, also when a failed ASSERT returns from the test early, so later
    // tests see the original environment.
    ~SCOPED_ENV() {
        for (const SAVED& v : saved_) {
            if (v.set) {
                setenv(v.name.c_str(), v.value.c_str(), 1);
            } else {
                unsetenv(v.name.c_str());
            }
        }
    }

  private:
    struct SAVED {
        std::string name;
        bool set;
        std::string value;
    };
    std::vector<SAVED> saved_;
};

TEST_F(VboxVmEnvironmentTest, UserWarningOfNewerHostsLeavesTheVersionReadable) {
    // VirtualBox's start script warns before every output when USER and
    // LOGNAME do not name the account, as in a service or after su.
    SCOPED_ENV env({{"USER", "someone_else"}, {"LOGNAME", "bla"}});
    load_init_data_file("");
    for (const char* version : {"7.1.4r165100", "7.0.18r162988"}) {
        set_faults(std::string("version ") + version + "\n");
        vboxmanage::VBOX_VM fresh;
        ASSERT_EQ(fresh.initialize(), 0) << version;
        EXPECT_EQ(fresh.version_text,
                  std::string("VirtualBox VboxManage Interface (Version: ") + version + ")");
        EXPECT_EQ(fresh.guest_additions_iso, home + "/VBoxGuestAdditions.iso") << version;
        // The 7.x forms: bandwidth groups and the newer port-count option.
        EXPECT_TRUE(fresh.virtualbox_version_newer_than(4, 3, 0)) << version;
        EXPECT_TRUE(fresh.virtualbox_version_newer_than(7, 0, 0)) << version;
        std::string message = "untouched";
        EXPECT_TRUE(fresh.check_system_ready(message)) << version;
        EXPECT_EQ(message, "untouched");
        fresh.vm_identifier = "velto_test";
        // The group's name is vm_identifier plus "_net", so the identifier must be set first. A
        // limit of 0 appears in the replay as 1024G.
        fresh.set_network_usage(0);
    }
    std::string replay = read_file("slot/vbox_replay.txt");
    EXPECT_NE(replay.find("VBoxManage -q bandwidthctl \"velto_test\" set \"velto_test_net\" "
                          "--limit 1024G \n"),
              std::string::npos)
        << replay;
    // The bandwidth group is expected in place of the adapter speed option, so finding both would
    // mean the version was misjudged.
    EXPECT_EQ(replay.find("--nicspeed1"), std::string::npos) << replay;
}

// Unlike the driver warnings in CheckSystemReady, a warning about the user name must not make the
// host unready or leave a reason in message.
TEST_F(VboxVmEnvironmentTest, UserNameWarningLeavesTheHostReady) {
    set_faults("version 7.2.4r170995\nhostinfo user-name-warning\n");
    load_init_data_file("");
    ASSERT_EQ(vm.initialize(), 0);
    EXPECT_EQ(vm.version_text, "VirtualBox VboxManage Interface (Version: 7.2.4r170995)");
    std::string message = "untouched";
    EXPECT_TRUE(vm.check_system_ready(message));
    EXPECT_EQ(message, "untouched");
}

TEST_F(VboxVmEnvironmentTest, EnglishLabelsWhateverTheVolunteersLocale) {
    // Russian is the translation 7.x ships; 7.0.8 printed no system
    // properties under plain C; both are the volunteer's own settings.
    struct CASE {
        const char* version;
        // A null pointer makes SCOPED_ENV unset LC_ALL, which leaves the choice of language to
        // LANG.
        const char* lc_all;
        const char* lang;
    } cases[] = {
        {"7.0.14r161095", nullptr, "ru_RU.UTF-8"},
        {"7.2.20r175154", "ru_RU.UTF-8", "ru_RU.UTF-8"},
        {"7.0.8r156879", "C", "C"},
        {"7.0.8r156879", nullptr, "POSIX"},
    };
    for (const CASE& c : cases) {
        // LC_ALL outranks LC_MESSAGES, which outranks LANG. Clearing LC_MESSAGES keeps the
        // tester's own setting from hiding the row's LANG. The object lives for one pass of the
        // loop, so rows do not mix.
        SCOPED_ENV env({{"LC_ALL", c.lc_all}, {"LC_MESSAGES", nullptr}, {"LANG", c.lang}});
        set_faults(std::string("version ") + c.version + "\n");
        std::string message = "untouched";
        EXPECT_TRUE(vm.check_system_ready(message)) << c.version << " " << c.lang;
        std::string value;
        // find_guest_additions() searches for an English label, so a translated or missing listing
        // would end in ERR_NOT_FOUND here.
        EXPECT_EQ(vm.find_guest_additions(value), 0) << c.version << " " << c.lang;
        EXPECT_EQ(value, home + "/VBoxGuestAdditions.iso");
        value.clear();
        EXPECT_EQ(vm.find_default_interface(value), 0) << c.version << " " << c.lang;
        EXPECT_EQ(value, "eth0");
    }
}

TEST_F(VboxVmEnvironmentTest, NonAsciiNameReachesVirtualBoxIntact) {
    // The volunteer's own locale is plain C, whose codeset is ASCII.
    SCOPED_ENV env({{"LC_ALL", "C"}, {"LANG", "C"}});
    // Holds bytes above 0x7f, which ASCII cannot represent; as escapes they do not depend on the
    // encoding of the source file.
    const std::string name = "velto_\xc3\xa4rende_\xd0\xb8\xd0\xbc\xd1\x8f";
    std::string output;
    VBM_COMMAND create("createvm --name \"");
    create.value(name).text("\" --register");
    EXPECT_EQ(vboxmanage::VBOX_VM::vbm_popen(create, output, "create", true, false), 0) << output;
    EXPECT_EQ(vboxmanage::VBOX_VM::vbm_popen(VBM_COMMAND("list vms"), output, "list", true, false),
              0);
    // The quotes and the brace pin both ends of the name, so a shortened or altered one does not
    // match.
    EXPECT_NE(output.find("\"" + name + "\" {"), std::string::npos) << output;
}

TEST_F(VboxVmEnvironmentTest, ExtensionPackBeforeAndFrom71) {
    struct CASE {
        const char* faults;
        bool installed;
    } cases[] = {
        {"version 4.3.12r93733\n", true},
        {"version 7.0.14r161095\n", true},
        {"version 7.1.4r165100\n", true},   // "Oracle VirtualBox Extension Pack"
        {"version 7.2.6r172322\n", false},  // the remote desktop module left the pack
        {"extpacks none\n", false},
        // The text is right but the command failed: no retry, no report.
        {"on list match \"extpacks\" do error E_FAIL 0x80004005 Oracle VM VirtualBox Extension "
         "Pack VBoxVRDP\n",
         false},
    };
    for (const CASE& c : cases) {
        set_faults(c.faults);
        // The recorded calls pile up over the rows, so the count is taken relative to this point;
        // one more call per row also rules out a retry.
        size_t calls_before = calls().size();
        // Starts as the opposite of the expected answer, so the check passes only if
        // has_extension_pack() supplied the value.
        bool installed = !c.installed;
        TEXTS lines = log_texts([&] { installed = vm.has_extension_pack(); });
        EXPECT_EQ(installed, c.installed) << c.faults;
        EXPECT_EQ(lines, TEXTS{}) << c.faults;
        ASSERT_EQ(calls().size(), calls_before + 1) << c.faults;
        EXPECT_EQ(calls().back().args, (ARGS{"-q", "list", "extpacks"}));
    }
}

TEST_F(VboxVmEnvironmentTest, DefaultInterfaceIsTheFirstListed) {
    std::string name = "untouched";
    EXPECT_EQ(vm.find_default_interface(name), 0);
    EXPECT_EQ(name, "eth0");
    set_faults("bridgedifs none\n");
    name = "untouched";
    EXPECT_EQ(vm.find_default_interface(name), ERR_NOT_FOUND);
    // With no interface listed there is no "Name:" label, so list_value() returns before it
    // assigns and the caller's text survives.
    EXPECT_EQ(name, "untouched");
    // One line per query: the empty listing is not tried again, since the command itself
    // succeeded.
    EXPECT_EQ(read_file("slot/vbox_replay.txt"),
              "VBoxManage -q list bridgedifs\nVBoxManage -q list bridgedifs\n");
    EXPECT_EQ(calls().back().args, (ARGS{"-q", "list", "bridgedifs"}));
}

}  // namespace
