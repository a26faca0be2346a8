// vbox-sim on a user's own machine: its --help, and the default home it
// refuses when a real VirtualBox's settings are there.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "sim_test_util.h"

namespace {

// A real VirtualBox's global settings, as far as the guard can tell.
const char FOREIGN_SETTINGS[] =
    "<?xml version=\"1.0\"?>\n"
    "<VirtualBox xmlns=\"http://velto.example.org/\" version=\"1.12-linux\">\n"
    "  <Global/>\n"
    "</VirtualBox>\n";

// Gives each test a second home directory, user_home, standing for the user's own and kept apart
// from the home that SimTest supplies. Which of the two a test exercises depends only on whether
// it runs through run_in_user_home() or passes home itself.
class HomeGuardTest : public SimTest {
  protected:
    // vbox-sim under `program` with HOME=user_home and no VBOX_USER_HOME.
    SIM_RESULT run_in_user_home(const std::string& program, const std::vector<std::string>& args) {
        return run_sim_program(program, home, args, {"VBOX_USER_HOME=", "HOME=" + user_home}, slot);
    }
    // The file at user/<settings>, its folders made.
    void put_settings(const std::string& settings) {
        std::string rel = "user/" + settings;
        // Makes each parent folder in turn by cutting the path at every slash.
        // ".config/VirtualBox/VirtualBox.xml" makes user, user/.config and
        // user/.config/VirtualBox; the last part has no slash after it and is left for
        // write_file(). The mkdir of user fails harmlessly, since SetUp() already made it.
        for (size_t slash = rel.find('/'); slash != std::string::npos;
             slash = rel.find('/', slash + 1)) {
            mkdir(path(rel.substr(0, slash)).c_str(), 0700);
        }
        write_file(rel, FOREIGN_SETTINGS);
    }
    bool exists(const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0;
    }
    void SetUp() override {
        SimTest::SetUp();
        user_home = path("user");
        // Also fails when the folder already exists, so every test starts from an empty user home.
        ASSERT_EQ(mkdir(user_home.c_str(), 0700), 0);
    }
    std::string user_home;
};

TEST_F(HomeGuardTest, HelpPrintsTheStandInsOwnUsage) {
    for (const char* option : {"--help", "-h"}) {
        // The usage text needs both this program name and the option as the only argument; under
        // VBoxManage or VBoxHeadless main() goes on to look for a home instead.
        SIM_RESULT r = run_in_user_home("vbox-sim", {option});
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.err, "") << option;
        for (const char* part : {"usage: vbox-sim", "VBoxManage", "VBoxHeadless", "VBOX_USER_HOME",
                                 "VBOX_SIM_FAULTS", "VBOX_SIM_GUEST_SCRIPT"}) {
            EXPECT_TRUE(contains(r.out, part)) << part << " in\n" << r.out;
        }
    }
    // Asking for help touches no home.
    EXPECT_FALSE(exists(user_home + "/.VirtualBox"));
}

TEST_F(HomeGuardTest, RefusesADefaultHomeHoldingARealVirtualBoxsSettings) {
    struct CASE {
        const char* settings;  // under the user's home
        const char* program;
    };
    // The order matters a little: the first three cases leave an empty .VirtualBox folder behind,
    // so the last one also shows that settings in .config are found while the older folder exists.
    const CASE cases[] = {
        {".VirtualBox/VirtualBox.xml", "VBoxManage"},
        {".VirtualBox/VirtualBox.xml", "vbox-sim"},
        {".VirtualBox/VirtualBox.xml", "VBoxHeadless"},
        {".config/VirtualBox/VirtualBox.xml", "VBoxManage"},
    };
    for (const CASE& c : cases) {
        std::string file = std::string("user/") + c.settings;
        put_settings(c.settings);
        std::vector<std::string> args = {"list", "vms"};
        // VBoxHeadless has no list command. The machine file named here does not exist, so the
        // error text checked below has to come from the home check and not from loading a VM.
        if (std::string(c.program) == "VBoxHeadless") {
            args = {"--startvm", "0", "--settings", slot + "/x/x.vbox"};
        }
        SIM_RESULT r = run_in_user_home(c.program, args);
        std::string what = std::string(c.program) + " with " + c.settings;
        EXPECT_NE(r.status, 0) << what;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_TRUE(contains(r.err, user_home + "/" + c.settings)) << what << ": " << r.err;
        EXPECT_TRUE(contains(r.err, "set VBOX_USER_HOME to a folder of its own")) << r.err;
        EXPECT_EQ(read_file(file), FOREIGN_SETTINGS) << what;
        // main() settles the home before it logs the call or takes the lock, so a refused run must
        // leave neither file in the user's folder.
        EXPECT_FALSE(exists(user_home + "/.VirtualBox/vbox-sim-calls.log")) << what;
        EXPECT_FALSE(exists(user_home + "/.VirtualBox/vbox-sim.lock")) << what;
        // Removed so that the next case finds only its own settings file, and the path in its
        // error message can only be that one.
        EXPECT_EQ(unlink((user_home + "/" + c.settings).c_str()), 0);
    }
    // The newer folder's settings keep the older one from being made.
    put_settings(".config/VirtualBox/VirtualBox.xml");
    // Works only because the loop emptied the folder; with a file left in it, the folder would
    // stay and the last check would fail.
    rmdir((user_home + "/.VirtualBox").c_str());
    EXPECT_NE(run_in_user_home("VBoxManage", {"list", "vms"}).status, 0);
    EXPECT_FALSE(exists(user_home + "/.VirtualBox"));
}

TEST_F(HomeGuardTest, RunsOnAFreshOrItsOwnDefaultHome) {
    // No home yet: made, as before.
    SIM_RESULT created = run_in_user_home("VBoxManage", {"-q", "createvm", "--name", "velto_test",
                                                         "--basefolder", slot, "--register"});
    ASSERT_EQ(created.status, 0) << created.all;
    // Without this file the second run would again be a first run and would prove nothing about
    // accepting the simulator's own registry.
    ASSERT_TRUE(exists(user_home + "/.VirtualBox/VirtualBox.xml"));
    // Its own registry is no reason to refuse.
    SIM_RESULT listed = run_in_user_home("VBoxManage", {"-q", "list", "vms"});
    EXPECT_EQ(listed.status, 0) << listed.all;
    EXPECT_TRUE(contains(listed.out, "\"velto_test\" {")) << listed.out;
}

TEST_F(HomeGuardTest, AHomeOfItsOwnIsUsedWhateverTheUsersHomeHolds) {
    put_settings(".VirtualBox/VirtualBox.xml");
    // Leaves out the empty VBOX_USER_HOME entry that run_in_user_home() passes, so the home
    // argument decides and the foreign settings under HOME must not matter.
    SIM_RESULT r =
        run_sim_program("VBoxManage", home, {"-q", "list", "vms"}, {"HOME=" + user_home}, slot);
    EXPECT_EQ(r.status, 0) << r.all;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file("user/.VirtualBox/VirtualBox.xml"), FOREIGN_SETTINGS);
}

}  // namespace
