/*
 * Checks the scenario parser on text held in the tests, so no scenario file is needed. The tests
 * cover the order and settings of actions, the defaults when a line is absent, signals by name and
 * number, and the exact error text for malformed lines.
 */
#include "scenario.h"

#include <gtest/gtest.h>
#include <signal.h>

// "resume" at 8 stands before "suspend" at 5 in the text, so the order checked below comes from
// sorting. The two actions at 5 show that equal times keep their file order.
TEST(RunnerScenarioTest, ActionsInTimeOrderWithTheirSettings) {
    SCENARIO s;
    std::string error;
    ASSERT_EQ(parse_scenario("# a comment\n"
                             "at 8 resume\n"
                             "at 5 suspend\n"
                             "\n"
                             "at 5 network off\n"
                             "at 12 reread_app_info cpu_usage_limit=50 max_bytes_sec_up=1000\n"
                             "at 30 stop_heartbeats\n"
                             "at 40 vanish\n"
                             "restart_after_temporary_exit 2.5\n"
                             "upload_status -161\n"
                             "upload_status out.zip 0\n",
                             s, error),
              0)
        << error;
    // An assertion that stops the test, because the loop below indexes six actions.
    ASSERT_EQ(s.actions.size(), 6u);
    const ACTION_KIND kinds[] = {ACTION_SUSPEND,         ACTION_NETWORK_OFF,     ACTION_RESUME,
                                 ACTION_REREAD_APP_INFO, ACTION_STOP_HEARTBEATS, ACTION_VANISH};
    const double times[] = {5, 5, 8, 12, 30, 40};
    for (size_t i = 0; i < 6; i++) {
        EXPECT_EQ(s.actions[i].kind, kinds[i]) << i;
        EXPECT_DOUBLE_EQ(s.actions[i].at, times[i]) << i;
    }
    using SETTING = std::pair<std::string, std::string>;
    EXPECT_EQ(s.actions[3].settings,
              (std::vector<SETTING>{{"cpu_usage_limit", "50"}, {"max_bytes_sec_up", "1000"}}));
    EXPECT_DOUBLE_EQ(s.restart_delay, 2.5);
    // The entry for out.zip wins over the general -161, which still answers for names without one.
    EXPECT_EQ(s.upload_status_for("out.zip"), 0);
    EXPECT_EQ(s.upload_status_for("other"), -161);
}

TEST(RunnerScenarioTest, WithoutRestartLineNoRestart) {
    SCENARIO s;
    std::string error;
    ASSERT_EQ(parse_scenario("at 1 quit\n", s, error), 0);
    // parse_scenario starts from a fresh SCENARIO, whose delay of -1 stands when no line sets it.
    EXPECT_LT(s.restart_delay, 0);
    EXPECT_EQ(s.upload_status_for("x"), 0);
    EXPECT_STREQ(control_message(s.actions[0].kind), "<quit/>");
}

TEST(RunnerScenarioTest, SignalsByNameOrNumber) {
    SCENARIO s;
    std::string error;
    ASSERT_EQ(parse_scenario("at 3 signal TERM\nat 4 signal HUP\nat 5 signal 2\n", s, error), 0)
        << error;
    ASSERT_EQ(s.actions.size(), 3u);
    EXPECT_EQ(s.actions[0].kind, ACTION_SIGNAL);
    EXPECT_EQ(s.actions[0].signal, SIGTERM);
    EXPECT_EQ(s.actions[1].signal, SIGHUP);
    EXPECT_EQ(s.actions[2].signal, SIGINT);
    // A signal goes to the process and not over the control channel, so it has no message.
    EXPECT_EQ(control_message(ACTION_SIGNAL), nullptr);
}

TEST(RunnerScenarioTest, BadLinesNameTheLine) {
    struct CASE {
        const char* text;
        const char* error;
    };
    const CASE cases[] = {
        {"at 1 suspend\nat x quit\n", "line 2: \"at\" wants a time and an action"},
        {"at -1 quit\n", "line 1: \"at\" wants a time and an action"},
        {"at 5\n", "line 1: \"at\" wants a time and an action"},
        {"at 5 explode\n", "line 1: unknown action: explode"},
        {"at 5 quit now\n", "line 1: quit takes no arguments"},
        {"at 5 network maybe\n", "line 1: \"network\" wants off or on"},
        {"at 5 reread_app_info ncpus\n", "line 1: reread_app_info wants name=value, not ncpus"},
        {"restart_after_temporary_exit\n",
         "line 1: restart_after_temporary_exit wants a number of seconds"},
        {"upload_status a b c\n", "line 1: upload_status wants [name] status"},
        {"at 5 signal\n", "line 1: \"signal\" wants a signal name or number"},
        {"at 5 signal TERMINATE\n", "line 1: \"signal\" wants a signal name or number"},
        {"at 5 signal 0\n", "line 1: \"signal\" wants a signal name or number"},
        {"wait 5\n", "line 1: unknown line: wait"},
    };
    // Each case gets its own scenario and error string, so nothing carries over. The checks do not
    // stop the loop, so one failing case does not hide the others.
    for (const CASE& c : cases) {
        SCENARIO s;
        std::string error;
        EXPECT_EQ(parse_scenario(c.text, s, error), -126) << c.text;
        EXPECT_EQ(error, c.error);
    }
}
