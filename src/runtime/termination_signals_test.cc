// SIGTERM, SIGINT and SIGHUP as the client's quit. Each case runs in a child
// process: the handlers and the runtime are one per process.
#include "runtime/termination_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "runtime/runtime.h"
#include "support/child_process.h"

namespace {

const int SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// Runs body in a child; the child's failed expectations fail the test.
void in_child(const std::function<void(RUNTIME_STATE&)>& body) {
    int status = run_in_child([&] {
        body(runtime_state());
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(status, 0);
}

TEST(TerminationSignals, SignalIsARecordedQuitWhenTheJobActsItself) {
    for (int signal : SIGNALS) {
        SCOPED_TRACE(termination_signal_name(signal));
        in_child([&](RUNTIME_STATE& s) {
            ASSERT_EQ(install_termination_handlers(), 0);
            ASSERT_EQ(raise(signal), 0);
            // Still alive, with the quit recorded at once, before any tick.
            EXPECT_EQ(runtime_status().quit_request, 1);
            EXPECT_TRUE(timer_tick());
            EXPECT_FALSE(s.worker_exit_requested);
            EXPECT_EQ(take_termination_signal(), 0);  // taken by the tick
            EXPECT_EQ(runtime_status().quit_request, 1);
        });
    }
}

TEST(TerminationSignals, ActingRuntimeEndsTheWorkerAsOnQuit) {
    in_child([&](RUNTIME_STATE& s) {
        s.act_on_requests = 1;
        s.worker_exit_status = -1;
        ASSERT_EQ(install_termination_handlers(), 0);
        begin_critical_section();
        ASSERT_EQ(raise(SIGTERM), 0);
        // Inside a critical section the quit waits, as a client's does.
        EXPECT_TRUE(timer_tick());
        EXPECT_FALSE(s.worker_exit_requested);
        s.critical_section_depth = 0;
        ASSERT_EQ(raise(SIGTERM), 0);
        EXPECT_FALSE(timer_tick());
        EXPECT_TRUE(s.worker_exit_requested);
        EXPECT_EQ(s.worker_exit_status, 0);
    });
}

// A job started to ignore hangups (nohup) keeps ignoring them.
TEST(TerminationSignals, IgnoredSignalStaysIgnored) {
    in_child([&](RUNTIME_STATE&) {
        signal(SIGHUP, SIG_IGN);
        ASSERT_EQ(install_termination_handlers(), 0);
        struct sigaction action;
        ASSERT_EQ(sigaction(SIGHUP, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_IGN);
        ASSERT_EQ(raise(SIGHUP), 0);
        EXPECT_EQ(runtime_status().quit_request, 0);
        ASSERT_EQ(sigaction(SIGTERM, nullptr, &action), 0);
        EXPECT_NE(action.sa_handler, SIG_DFL);
        EXPECT_TRUE(action.sa_flags & SA_RESTART);
    });
}

}  // namespace
