/*
 * Runs the three message parsers over tables of texts, one table for each channel's struct. Each
 * row holds the text and the complete expected result, so a row also checks that the items it does
 * not mention stay at their defaults. The text is printed with a failure to identify the row.
 */
#include "runtime/client_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ClientMessagesTest, HeartbeatItems) {
    // The columns follow the order of the struct's fields. In "  42xyz" the conversion skips the
    // blanks and stops at x, giving 42. "0x10" counts as 16 and therefore true, where a purely
    // decimal reading would stop after the 0 and give false. 99999999999 does not fit a 32-bit
    // int, so that item is absent, not true.
    struct {
        const char* text;
        bool heartbeat;
        bool has_wss;
        double wss;
        bool has_max_wss;
        double max_wss;
        bool has_suspend;
        bool suspend;
    } cases[] = {
        {"", false, false, 0, false, 0, false, false},
        {"<heartbeat/>", true, false, 0, false, 0, false, false},
        {"<heartbeat/><wss>1.5e6</wss><max_wss>2e9</max_wss>", true, true, 1.5e6, true, 2e9, false,
         false},
        // A wss that is no number, overflows or is not finite is no value.
        {"<wss>abc</wss><max_wss>1e999</max_wss>", false, false, 0, false, 0, false, false},
        {"<wss>inf</wss><max_wss>nan</max_wss>", false, false, 0, false, 0, false, false},
        {"<wss>  42xyz", false, true, 42, false, 0, false, false},
        // "<max_wss>" holds no "<wss>".
        {"<max_wss>7</max_wss>", false, false, 0, true, 7, false, false},
        {"<suspend_network/>", false, false, 0, false, 0, true, true},
        {"<suspend_network>1</suspend_network>", false, false, 0, false, 0, true, true},
        {"<suspend_network>0</suspend_network>", false, false, 0, false, 0, true, false},
        {"<suspend_network>0x10</suspend_network>", false, false, 0, false, 0, true, true},
        {"<suspend_network>99999999999</suspend_network>", false, false, 0, false, 0, false, false},
        {"suspend_network without a tag", false, false, 0, false, 0, false, false},
        {"<heartbeat />", false, false, 0, false, 0, false, false},
    };
    for (const auto& c : cases) {
        HEARTBEAT_MESSAGE m = parse_heartbeat_message(c.text);
        EXPECT_EQ(m.heartbeat, c.heartbeat) << c.text;
        EXPECT_EQ(m.has_wss, c.has_wss) << c.text;
        // The value is compared even when the item is absent: a rejected number must leave the 0
        // from the struct's initialiser. Exact comparison works because the expected numbers are
        // whole.
        EXPECT_EQ(m.wss, c.wss) << c.text;
        EXPECT_EQ(m.has_max_wss, c.has_max_wss) << c.text;
        EXPECT_EQ(m.max_wss, c.max_wss) << c.text;
        EXPECT_EQ(m.has_suspend_network, c.has_suspend) << c.text;
        EXPECT_EQ(m.suspend_network, c.suspend) << c.text;
    }
}

// Lists the set flags in a fixed order, whatever their order in the message, with a blank after
// each word. The expected strings in the table below need the same order and the same trailing
// blank.
std::string control_flags(const CONTROL_MESSAGE& m) {
    std::string s;
    if (m.suspend) s += "suspend ";
    if (m.resume) s += "resume ";
    if (m.quit) s += "quit ";
    if (m.abort) s += "abort ";
    if (m.reread_app_info) s += "reread ";
    if (m.network_available) s += "network ";
    return s;
}

TEST(ClientMessagesTest, ControlRequests) {
    struct {
        const char* text;
        const char* flags;
    } cases[] = {
        {"", ""},
        {"<suspend/>", "suspend "},
        {"<resume/>", "resume "},
        {"<quit/>", "quit "},
        {"<abort/>", "abort "},
        {"<reread_app_info/>", "reread "},
        {"<network_available/>", "network "},
        {"<resume/><suspend/><abort/><quit/>", "suspend resume quit abort "},
        {"junk<quit/>junk<network_available/>", "quit network "},
        // Only the exact empty-element forms count.
        {"<quit></quit><suspend /><abort>1</abort><Resume/>", ""},
    };
    for (const auto& c : cases) {
        // The row with resume, suspend, abort and quit gives "suspend resume quit abort ", which
        // shows that the parser reports contradictory requests side by side and leaves the choice
        // to its caller.
        EXPECT_EQ(control_flags(parse_control_message(c.text)), c.flags) << c.text;
    }
}

TEST(ClientMessagesTest, TrickleDownAnnouncements) {
    struct {
        const char* text;
        bool have_trickle_down;
        bool upload_file_status;
    } cases[] = {
        {"", false, false},
        {"<have_trickle_down/>", true, false},
        {"<upload_file_status/>", false, true},
        {"<upload_file_status/>\n<have_trickle_down/>\n", true, true},
        {"<have_trickle_down></have_trickle_down>", false, false},
    };
    // The two announcements are independent, and a line break between them does not matter. A
    // separate start and end tag does not match the literal "<have_trickle_down/>".
    for (const auto& c : cases) {
        TRICKLE_DOWN_MESSAGE m = parse_trickle_down_message(c.text);
        EXPECT_EQ(m.have_trickle_down, c.have_trickle_down) << c.text;
        EXPECT_EQ(m.upload_file_status, c.upload_file_status) << c.text;
    }
}

}  // namespace
