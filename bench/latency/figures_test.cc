/*
 * Checks the latency figures against short, hand-made time lines whose results can be worked out
 * on paper. The builders below fill in events and runs, and the tests pass them straight to the
 * functions, so no process is started and no file is read. Many expected values are compared with
 * a tolerance, because differences of decimal fractions are not exact in binary.
 */
#include "figures.h"

#include <gtest/gtest.h>

namespace {

RUNNER_EVENT event(double t, const std::string& name, std::vector<std::string> fields = {}) {
    RUNNER_EVENT e;
    e.time = t;
    e.name = name;
    e.fields = fields;
    return e;
}

VBM_RUN run(double start, double end, std::vector<std::string> args, bool running = false) {
    VBM_RUN r;
    r.start = start;
    r.end = end;
    r.status = "0";
    r.running = running;
    r.args = args;
    return r;
}

// Each such run lasts 0.1 s, which the quit test counts as VBoxManage time.
VBM_RUN controlvm(double start, const std::string& action) {
    return run(start, start + 0.1, {"-q", "controlvm", "vm", action});
}

}  // namespace

// In the nested case {11, 18} gives 7 and the two inside add nothing. Clipping leaves 10 to 11 and
// 19 to 20, so 2. The empty interval {12, 12} lies inside the span and still counts 0.
TEST(CoveredSecondsTest, UnionClippedToTheSpan) {
    struct CASE {
        const char* what;
        std::vector<INTERVAL> intervals;
        double expected;  // of [10, 20]
    } cases[] = {
        {"none", {}, 0},
        {"disjoint", {{11, 12}, {14, 15.5}}, 2.5},
        {"overlapping, unsorted", {{13, 16}, {11, 14}}, 5},
        {"nested", {{11, 18}, {12, 13}, {17, 18}}, 7},
        {"clipped at both ends", {{5, 11}, {19, 25}}, 2},
        {"outside", {{1, 9}, {21, 30}, {12, 12}}, 0},
        {"covering all", {{0, 30}, {12, 14}}, 10},
    };
    for (const CASE& c : cases) {
        EXPECT_DOUBLE_EQ(covered_seconds(c.intervals, 10, 20), c.expected) << c.what;
    }
}

TEST(ControlTrialsTest, EachRequestMeetsTheFirstActionAfterIt) {
    std::vector<RUNNER_EVENT> events = {
        event(5, "request", {"suspend"}),   // before online: left out
        event(10, "request", {"suspend"}),  // answered at 10.4
        event(12, "request", {"resume"}),
        event(14, "request", {"suspend"}),  // no pause before the next suspend
        event(16, "request", {"resume"}),
        event(18, "request", {"suspend"}),  // answered at 19.1 (17.0 is no pause)
        event(20, "request", {"quit"}),
    };
    std::vector<VBM_RUN> runs = {controlvm(5.5, "pause"),     controlvm(10.4, "pause"),
                                 controlvm(12.7, "resume"),   controlvm(16.9, "resume"),
                                 controlvm(17.0, "poweroff"), controlvm(19.1, "pause")};
    CONTROL_TRIALS suspend;
    // With not_before at 8, the request at 5 is early. The pause at 5.5 is passed over with it and
    // must not be credited to the request at 10.
    add_control_trials(events, runs, "suspend", "pause", 8, suspend);
    ASSERT_EQ(suspend.latencies.size(), 2u);
    EXPECT_NEAR(suspend.latencies[0], 0.4, 1e-9);
    EXPECT_NEAR(suspend.latencies[1], 1.1, 1e-9);
    // The request at 14 has its window closed by the one at 18; the pause at 19.1 therefore goes
    // to the latter, giving 1.1.
    EXPECT_EQ(suspend.unanswered, 1);
    EXPECT_EQ(suspend.early, 1);

    CONTROL_TRIALS resume;
    // Only requests of the same name close a window, so the suspend at 14 plays no part: 12 meets
    // 12.7 and 16 meets 16.9.
    add_control_trials(events, runs, "resume", "resume", 8, resume);
    ASSERT_EQ(resume.latencies.size(), 2u);
    EXPECT_NEAR(resume.latencies[0], 0.7, 1e-9);
    EXPECT_NEAR(resume.latencies[1], 0.9, 1e-9);
    EXPECT_EQ(resume.unanswered, 0);
}

// A run answers one request only: two suspends and one pause leave one
// unanswered.
TEST(ControlTrialsTest, OneRunAnswersOneRequest) {
    std::vector<RUNNER_EVENT> events = {event(10, "request", {"suspend"}),
                                        event(10.5, "request", {"suspend"})};
    CONTROL_TRIALS t;
    // The pause at 10.8 lies past the first request's window, which ends at 10.5, so the second
    // request gets it with 0.3.
    add_control_trials(events, {controlvm(10.8, "pause")}, "suspend", "pause", 0, t);
    ASSERT_EQ(t.latencies.size(), 1u);
    EXPECT_NEAR(t.latencies[0], 0.3, 1e-9);
    EXPECT_EQ(t.unanswered, 1);
}

TEST(SpanTest, QuitSubtractsOnlyVBoxManage) {
    std::vector<RUNNER_EVENT> events = {event(1, "job-start", {"42", "1"}),
                                        event(10, "request", {"quit"}),
                                        event(12, "job-exit", {"42", "1", "status=0"})};
    std::vector<VBM_RUN> runs = {run(9.5, 10.5, {"-q", "showvminfo"}), controlvm(11, "poweroff")};
    std::vector<INTERVAL> sleeps = {{10.5, 10.9}};
    SPAN s = quit_span(events, runs, sleeps);
    ASSERT_TRUE(s.found);
    EXPECT_DOUBLE_EQ(s.raw, 2);
    // The poll from 9.5 to 10.5 is cut to its 0.5 s after the request, and the poweroff adds 0.1.
    // The 0.4 s of sleep is reported but stays in the overhead: 2 - 0.6 = 1.4.
    EXPECT_DOUBLE_EQ(s.vbm, 0.6);
    EXPECT_NEAR(s.sleeps, 0.4, 1e-9);
    EXPECT_DOUBLE_EQ(s.overhead, 1.4);
    // The poll began before the request, so only the poweroff is counted.
    EXPECT_EQ(s.runs, 1);

    // Without the quit request there is no span, although a job-exit is present.
    EXPECT_FALSE(quit_span({events[0], events[2]}, runs, sleeps).found);
}

// Online is the end of the first run that showed the VM running; a sleep
// inside a run is taken off once.
TEST(SpanTest, StartupEndsAtTheFirstRunningPollAndMergesSleeps) {
    std::vector<RUNNER_EVENT> events = {event(100, "job-start", {"42", "1"})};
    std::vector<VBM_RUN> runs = {
        run(99, 99.5, {"-q", "showvminfo"}, true),  // before the start: another run's
        run(100.1, 100.3, {"-q", "startvm"}),
        run(101.3, 101.4, {"-q", "showvminfo"}, true),
        run(102.0, 102.1, {"-q", "showvminfo"}, true),
    };
    std::vector<INTERVAL> sleeps = {{100.25, 101.25}, {101.5, 102.5}};
    // The run ending at 99.5 also showed the VM running, but it started before job-start at 100;
    // the one at 102.0 ends later.
    EXPECT_DOUBLE_EQ(online_time(events, runs), 101.4);
    SPAN s = startup_span(events, runs, sleeps);
    ASSERT_TRUE(s.found);
    EXPECT_NEAR(s.raw, 1.4, 1e-9);
    EXPECT_NEAR(s.vbm, 0.3, 1e-9);
    EXPECT_NEAR(s.sleeps, 1.0, 1e-9);
    // The startvm run and the first sleep together cover 100.1 to 101.25, which is 1.15, and the
    // poll adds 0.1. Adding runs and sleeps separately would give 1.3. The second sleep begins
    // after the VM is online and counts nothing.
    EXPECT_NEAR(s.subtracted, 1.25, 1e-9);
    EXPECT_NEAR(s.overhead, 0.15, 1e-9);
    EXPECT_EQ(s.runs, 2);

    // The startvm run alone never showed the VM running, so the span has no end.
    EXPECT_FALSE(startup_span(events, {runs[1]}, sleeps).found);
}
