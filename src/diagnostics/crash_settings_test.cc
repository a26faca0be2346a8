/*
 * Tests the crash-report settings at two levels. A table feeds text straight to the line reader
 * through an in-memory stream, while the fixture runs the whole diagnostics set-up in a child
 * process and compares what the accessors return there. Child and test exchange data through
 * files: init_data.xml goes in, report.txt comes out.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "diagnostics/diagnostics.h"
#include "lib/text/text_stream.h"
#include "support/child_process.h"
#include "support/temp_dir_test.h"

namespace {

// One input text and the settings expected from it; proxy is the finished "server:port" text,
// empty when no proxy is in use.
struct SETTINGS_CASE {
    const char* name;
    const char* text;
    const char* velto_dir;
    const char* symstore;
    bool use_proxy;
    const char* proxy;
};

// 300 characters after an 11-character opening tag run past the 256-byte line buffer, so no single
// read holds both tags.
const std::string long_dir(300, 'd');
// Must stay above the table, which stores its c_str(): objects in one file are initialized in
// order of definition, and the pointer is valid only while this string lives unchanged.
const std::string long_dir_line = "<velto_dir>" + long_dir + "</velto_dir>\n";

// A port that cannot be read leaves the earlier value alone: 99999999999 keeps the initial 0 and
// gives "p:0", while "none" after 8080 keeps 8080 and, with no server name, gives ":8080".
const SETTINGS_CASE settings_cases[] = {
    {"proxy in use",
     "<app_init_data>\n<use_http_proxy/>\n"
     "    <http_server_name>proxy.example.org</http_server_name>\n"
     "    <http_server_port>3128</http_server_port>\n</app_init_data>\n",
     "", "", true, "proxy.example.org:3128"},
    {"proxy not in use",
     "<app_init_data>\n<http_server_name>proxy.example.org</http_server_name>\n"
     "<http_server_port>3128</http_server_port>\n</app_init_data>\n",
     "", "", false, ""},
    {"directory and symbol store",
     "<app_init_data>\n<velto_dir>/var/lib/velto</velto_dir>\n"
     "<symstore>http://sym.example.org/</symstore>\n</app_init_data>\n",
     "/var/lib/velto", "http://sym.example.org/", false, ""},
    {"tag split over two lines", "<velto_dir>/var/lib\n/velto</velto_dir>\n", "", "", false, ""},
    {"stops at the end tag",
     "<app_init_data>\n<symstore>s</symstore>\n</app_init_data>\n<velto_dir>/late</velto_dir>\n"
     "<use_http_proxy/>\n",
     "", "s", false, ""},
    {"first tag of a line wins", "<velto_dir>/a</velto_dir><symstore>s</symstore>\n", "/a", "",
     false, ""},
    {"port out of range ignored",
     "<use_http_proxy/>\n<http_server_name>p</http_server_name>\n"
     "<http_server_port>99999999999</http_server_port>\n",
     "", "", true, "p:0"},
    {"port without digits ignored",
     "<use_http_proxy/>\n<http_server_port>8080</http_server_port>\n"
     "<http_server_port>none</http_server_port>\n",
     "", "", true, ":8080"},
    {"escaped text", "<velto_dir>/a&amp;b</velto_dir>\n", "/a&b", "", false, ""},
    // Lines are read 256 bytes at a time, so a longer element is never whole.
    {"line over 256 bytes", long_dir_line.c_str(), "", "", false, ""},
};

TEST(CrashSettings, ReadFromText) {
    for (const SETTINGS_CASE& c : settings_cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, because read_crash_settings does not clear its argument and a value
        // from one case would show up in the next.
        CRASH_SETTINGS s;
        TEXT_STREAM in;
        in.init_read_buffer(c.text);
        read_crash_settings(in, s);
        EXPECT_STREQ(s.velto_dir, c.velto_dir);
        EXPECT_STREQ(s.symstore, c.symstore);
        EXPECT_EQ(s.use_proxy, c.use_proxy);
        EXPECT_STREQ(s.proxy_address, c.proxy);
    }
}

// Diagnostics state is one per process and set-up installs signal handlers, so each scenario gets
// its own child and leaves the test process as it was.
class CrashSettingsSlotTest : public SlotDirTest {
  protected:
    // Runs body in a child after set-up and returns what it wrote to
    // report.txt: the four settings, one a line.
    std::string settings_after(int (*setup)()) {
        // setup is a plain function pointer, so the lambdas passed in cannot capture; whatever
        // varies must be written to files first. The body returns 1 when set-up fails and 2 when
        // the report cannot be opened.
        int status = run_in_child([setup] {
            if (setup() != 0) return 1;
            FILE* f = fopen("report.txt", "w");
            if (!f) return 2;
            // The bool prints as 0 or 1, and the space before the address stays even when it is
            // empty, hence "proxy=0 " in the expected texts.
            fprintf(f, "dir=%s\nsym=%s\nproxy=%d %s\n", diagnostics_velto_dir(),
                    diagnostics_symstore(), diagnostics_use_proxy(), diagnostics_proxy_address());
            fclose(f);
            return 0;
        });
        EXPECT_EQ(status, 0);
        return read_file("report.txt");
    }
};

const char init_data[] =
    "<app_init_data>\n<velto_dir>/var/lib/velto</velto_dir>\n<symstore>sym</symstore>\n"
    "<use_http_proxy/>\n<http_server_name>px</http_server_name>\n"
    "<http_server_port>8080</http_server_port>\n</app_init_data>\n";

TEST_F(CrashSettingsSlotTest, SetupReadsInitData) {
    write_file("init_data.xml", init_data);
    EXPECT_EQ(settings_after([] { return init_diagnostics(0); }),
              "dir=/var/lib/velto\nsym=sym\nproxy=1 px:8080\n");
}

// Two separate causes with one result. First the read flag is on but there is no file, which
// set-up does not treat as an error; then the file exists but the flag is off.
TEST_F(CrashSettingsSlotTest, WithoutReadFlagOrFileSettingsStayEmpty) {
    const char empty[] = "dir=\nsym=\nproxy=0 \n";
    EXPECT_EQ(settings_after([] { return init_diagnostics(0); }), empty);
    write_file("init_data.xml", init_data);
    // Calls setup_diagnostics directly because init_diagnostics always adds the read flag.
    EXPECT_EQ(settings_after([] { return setup_diagnostics(0, "stdout", "stderr"); }), empty);
}

// Finishing only clears the set-up mark, without which the second call would be refused. The
// settings are emptied by the second set-up itself, and the file is removed in between so that it
// cannot fill them again.
TEST_F(CrashSettingsSlotTest, SecondSetupEmptiesSettings) {
    write_file("init_data.xml", init_data);
    EXPECT_EQ(settings_after([] {
                  init_diagnostics(0);
                  finish_diagnostics();
                  unlink("init_data.xml");
                  return init_diagnostics(0);
              }),
              "dir=\nsym=\nproxy=0 \n");
}

TEST_F(CrashSettingsSlotTest, SetSymstoreOnlyWhenEmpty) {
    EXPECT_EQ(settings_after([] {
                  init_diagnostics(0);
                  // The 256-byte field keeps 255 characters and the terminator. The field is then
                  // no longer empty, so "second" is ignored.
                  set_symstore(std::string(300, 's').c_str());
                  set_symstore("second");
                  return 0;
              }),
              "dir=\nsym=" + std::string(255, 's') + "\nproxy=0 \n");
    // With the file present, set-up has already stored "sym", so "other" must not replace it.
    write_file("init_data.xml", init_data);
    EXPECT_EQ(settings_after([] {
                  init_diagnostics(0);
                  set_symstore("other");
                  return 0;
              }),
              "dir=/var/lib/velto\nsym=sym\nproxy=1 px:8080\n");
}

}  // namespace
