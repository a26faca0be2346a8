// The timer thread's work tick by tick, against the real segment: each test
// runs in a child process (the runtime is one instance per process) that
// plays the timer with timer_tick while the test plays the client through the
// same file-backed segment.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "diagnostics/diagnostics.h"
#include "runtime/init_data_store.h"
#include "runtime/runtime.h"
#include "runtime/shm_attach.h"
#include "support/child_process.h"
#include "support/temp_dir_test.h"

namespace {

// The fixture's mapping belongs to the parent and is made before the child starts, so the child
// that plays the timer and the test code that plays the client work on the same channels through
// one pointer.
class TimerThreadTest : public SlotDirTest {
  protected:
    void SetUp() override {
        SlotDirTest::SetUp();
        ASSERT_EQ(create_shmem_mmap("velto_mmap_file", &client), 0);
    }
    void TearDown() override {
        // googletest calls TearDown even after a fatal failure in SetUp, so client may still be
        // null here.
        if (client) detach_shmem_mmap(client, sizeof(SHM_SEGMENT));
        SlotDirTest::TearDown();
    }

    // Runs body in a child whose runtime is attached to the segment (no
    // thread, no interval timer); the child's failed expectations fail the
    // test.
    void in_runtime(const std::function<void(RUNTIME_STATE&)>& body) {
        // The body runs in the child with the child's own copy of ordinary variables. What it
        // assigns to them never reaches the parent; the exit status is what carries the verdict
        // back.
        int status = run_in_child([&] {
            set_runtime_segment(client);
            body(runtime_state());
            // A failed ASSERT_ inside body leaves that lambda alone, so the failure state is read
            // afterwards and turned into exit status 1.
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
        EXPECT_EQ(status, 0);
    }

    // A full channel refuses a message, so a test must let a tick consume the previous one before
    // it sends on the same channel again. The ASSERT_ ends this helper, not the calling test.
    void send(int channel, const char* text) {
        ASSERT_TRUE(send_msg(&client->channels[channel], text));
    }

    // Taking a message empties the channel, so a second call reports "(none)" until something new
    // is sent. The marker keeps an empty channel distinct from any status text.
    std::string take(int channel) {
        char buf[SHM_MSG_SIZE] = {};
        return receive_msg(&client->channels[channel], buf) ? buf : "(none)";
    }

    SHM_SEGMENT* client = nullptr;
};

// Runs n ticks; false as soon as one ends the timer.
bool ticks(int n) {
    for (int i = 0; i < n; i++) {
        // Stops at the tick that ended the timer, so no tick runs after the end and the runtime's
        // state stays as that tick left it.
        if (!timer_tick()) return false;
    }
    return true;
}

// One control message and the status values expected after a single tick has handled it.
struct CONTROL_CASE {
    const char* message;
    int suspended;
    int quit_request;
    int abort_request;
    int reread_app_info;
};

// A message may hold several tags, with or without newlines between them. Suspend together with
// resume ends at 0, while quit, abort and suspend in one message are all recorded side by side.
const CONTROL_CASE RECORDED_CASES[] = {
    {"<suspend/>\n", 1, 0, 0, 0},
    {"<suspend/>\n<resume/>\n", 0, 0, 0, 0},
    {"<quit/>\n", 0, 1, 0, 0},
    {"<abort/>\n", 0, 0, 1, 0},
    {"<reread_app_info/>\n", 0, 0, 0, 1},
    {"<quit/><abort/><suspend/>", 1, 1, 1, 0},
};

TEST_F(TimerThreadTest, ControlRequestsAreOnlyRecordedWhenNotActing) {
    for (const CONTROL_CASE& c : RECORDED_CASES) {
        SCOPED_TRACE(c.message);
        // Each case gets its own child, so flags recorded by one case cannot show up in the next.
        // The segment is shared by all of them, though.
        in_runtime([&](RUNTIME_STATE& s) {
            // act_on_requests stays unset, which is why even quit and abort leave the timer
            // running and the worker unasked.
            s.accept_control_requests = 1;
            send(SHM_CONTROL, c.message);
            EXPECT_TRUE(timer_tick());
            // The tick must have drained the channel, or the next case's send would be refused.
            EXPECT_FALSE(channel_full(&client->channels[SHM_CONTROL]));
            RUNTIME_STATUS status;
            get_runtime_status(status);
            EXPECT_EQ(status.suspended, c.suspended);
            EXPECT_EQ(status.quit_request, c.quit_request);
            EXPECT_EQ(status.abort_request, c.abort_request);
            EXPECT_EQ(status.reread_app_info, c.reread_app_info);
            EXPECT_FALSE(s.worker_exit_requested);
            EXPECT_EQ(diagnostics_aborted(), 0);
        });
    }
}

TEST_F(TimerThreadTest, ControlChannelIsLeftAloneWhenRequestsAreNotAccepted) {
    in_runtime([&](RUNTIME_STATE&) {
        send(SHM_CONTROL, "<quit/>");
        EXPECT_TRUE(ticks(3));
        EXPECT_EQ(runtime_status().quit_request, 0);
        EXPECT_EQ(take(SHM_CONTROL), "<quit/>");
    });
}

TEST_F(TimerThreadTest, ActingOnQuitOrAbortAsksTheWorkerToExitAndEndsTheTimer) {
    const struct {
        const char* message;
        int exit_status;
        int aborted;
    } cases[] = {{"<quit/>", 0, 0}, {"<abort/>", 194, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        in_runtime([&](RUNTIME_STATE& s) {
            s.accept_control_requests = 1;
            s.act_on_requests = 1;
            // A value that neither case expects, so the 0 for quit has to be written by the tick
            // and cannot be a leftover.
            s.worker_exit_status = -1;
            send(SHM_CONTROL, c.message);
            EXPECT_FALSE(timer_tick());
            EXPECT_TRUE(s.worker_exit_requested);
            EXPECT_EQ(s.worker_exit_status, c.exit_status);
            EXPECT_EQ(diagnostics_aborted(), c.aborted);
            // The mutex was given back before the timer ended.
            EXPECT_TRUE(s.control_mutex.try_lock());
        });
    }
}

TEST_F(TimerThreadTest, CriticalSectionDefersQuitUntilTheNextMessageOutsideIt) {
    in_runtime([&](RUNTIME_STATE& s) {
        s.accept_control_requests = 1;
        s.act_on_requests = 1;
        begin_critical_section();
        send(SHM_CONTROL, "<quit/>");
        EXPECT_TRUE(timer_tick());
        // The request is visible in the status at once; the critical section holds back the
        // acting, not the recording.
        EXPECT_EQ(runtime_status().quit_request, 1);
        EXPECT_FALSE(s.worker_exit_requested);

        // Leaving the section by hand (end_critical_section would exit).
        s.critical_section_depth = 0;
        // This message asks for no exit itself. Handling it makes the timer look at the recorded
        // quit again, now with depth 0, and so the tick returns false.
        send(SHM_CONTROL, "<reread_app_info/>");
        EXPECT_FALSE(timer_tick());
        EXPECT_TRUE(s.worker_exit_requested);
        EXPECT_EQ(s.worker_exit_status, 0);
    });
}

TEST_F(TimerThreadTest, SuspendInsideCriticalSectionWaitsAndResumeCancelsIt) {
    in_runtime([&](RUNTIME_STATE& s) {
        s.accept_control_requests = 1;
        s.act_on_requests = 1;
        begin_critical_section();
        send(SHM_CONTROL, "<suspend/>");
        EXPECT_TRUE(timer_tick());
        EXPECT_EQ(runtime_status().suspended, 0);
        // Inside the section the suspend is parked in suspend_pending and the public status stays
        // 0. The resume then clears the parked request, so nothing is left to take effect when the
        // section ends.
        EXPECT_TRUE(s.suspend_pending);
        send(SHM_CONTROL, "<resume/>");
        EXPECT_TRUE(timer_tick());
        EXPECT_FALSE(s.suspend_pending);
        EXPECT_EQ(runtime_status().suspended, 0);
    });
}

TEST_F(TimerThreadTest, EndCriticalSectionNeverGoesBelowZero) {
    in_runtime([&](RUNTIME_STATE& s) {
        // An unmatched end must leave the depth at 0. At -1 the following begin would only reach
        // 0, and that section would not hold back a quit or suspend.
        end_critical_section();
        EXPECT_EQ(s.critical_section_depth, 0);
        begin_critical_section();
        EXPECT_EQ(s.critical_section_depth, 1);
    });
}

TEST_F(TimerThreadTest, NetworkAvailableEndsThePendingRequest) {
    in_runtime([&](RUNTIME_STATE&) {
        runtime_state().accept_control_requests = 1;
        request_network();
        EXPECT_TRUE(network_pending());
        send(SHM_CONTROL, "<network_available/>");
        EXPECT_TRUE(timer_tick());
        EXPECT_FALSE(network_pending());
    });
}

TEST_F(TimerThreadTest, HeartbeatsCarrySizesAndNetworkSuspension) {
    in_runtime([&](RUNTIME_STATE& s) {
        s.watch_client = 1;
        SHARED_RUNTIME_STATUS& status = runtime_status();
        send(SHM_HEARTBEAT,
             "<heartbeat/>\n<wss>1.5e9</wss>\n<max_wss>2e9</max_wss>\n<suspend_network/>\n");
        // The first of the five ticks reads the message, so the deadline is tick 1 plus 300 ticks.
        // The next message is read by tick 6, which gives 306.
        EXPECT_TRUE(ticks(5));
        EXPECT_EQ(s.heartbeat_deadline, 1 + 300);
        EXPECT_EQ(status.wss, 1.5e9);
        EXPECT_EQ(status.max_wss, 2e9);
        EXPECT_EQ(status.network_suspended, 1);

        // Bad numbers keep the old values; no suspend_network clears it.
        send(SHM_HEARTBEAT, "<heartbeat/>\n<wss>junk</wss>\n<max_wss>inf</max_wss>\n");
        EXPECT_TRUE(timer_tick());
        EXPECT_EQ(s.heartbeat_deadline, 6 + 300);
        EXPECT_EQ(status.wss, 1.5e9);
        EXPECT_EQ(status.max_wss, 2e9);
        EXPECT_EQ(status.network_suspended, 0);

        // None of these messages holds a heartbeat tag, yet their other tags still count. A bare
        // tag, even with a blank before the slash, means 1; an explicit 0 or a missing tag means
        // 0.
        const struct {
            const char* message;
            int network_suspended;
        } flags[] = {{"<suspend_network>1</suspend_network>", 1},
                     {"<suspend_network>0</suspend_network>", 0},
                     {"<suspend_network />", 1},
                     {"<wss>3</wss>", 0}};
        for (const auto& f : flags) {
            SCOPED_TRACE(f.message);
            send(SHM_HEARTBEAT, f.message);
            EXPECT_TRUE(timer_tick());
            EXPECT_EQ(status.network_suspended, f.network_suspended);
        }
        // Only <heartbeat/> moves the deadline.
        EXPECT_EQ(s.heartbeat_deadline, 6 + 300);
        EXPECT_EQ(status.wss, 3);
    });
}

TEST_F(TimerThreadTest, HeartbeatChannelIsLeftAloneWithoutWatchingTheClient) {
    in_runtime([&](RUNTIME_STATE&) {
        send(SHM_HEARTBEAT, "<heartbeat/><suspend_network/>");
        // Longer than the 300 ticks a heartbeat buys, so a watched client would have been declared
        // gone by now.
        EXPECT_TRUE(ticks(400));
        EXPECT_EQ(runtime_status().network_suspended, 0);
        EXPECT_EQ(runtime_status().no_heartbeat, 0);
        EXPECT_EQ(take(SHM_HEARTBEAT), "<heartbeat/><suspend_network/>");
    });
}

TEST_F(TimerThreadTest, ClientIsGoneOnlyAfterTheDeadlineHasPassed) {
    in_runtime([&](RUNTIME_STATE& s) {
        s.watch_client = 1;
        s.heartbeat_deadline = 300;
        EXPECT_TRUE(ticks(300));
        EXPECT_EQ(runtime_status().no_heartbeat, 0);  // 300 is not past 300
        // Ticks 301 to 309 are past the deadline, but the check falls on every tenth tick, so tick
        // 310 is the first to notice.
        EXPECT_TRUE(ticks(9));
        EXPECT_EQ(runtime_status().no_heartbeat, 0);  // checked once a second only
        EXPECT_TRUE(ticks(1));
        EXPECT_EQ(runtime_status().no_heartbeat, 1);
    });
}

TEST_F(TimerThreadTest, ClientProcessIsProbedEveryTenSecondsAndHeartbeatsDoNotCount) {
    // A client that has exited and been reaped.
    pid_t gone = fork();
    // _exit leaves without running the exit handlers or flushing the stream buffers inherited from
    // the test process.
    if (gone == 0) _exit(0);
    // Until it is reaped, an exited child still occupies its process id and could pass for a
    // living client.
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);

    in_runtime([&](RUNTIME_STATE& s) {
        s.watch_client = 1;
        // Evaluated in the child, so this is the id of the process running the ticks, which surely
        // exists. With a process id to probe, 500 ticks without a heartbeat do no harm.
        s.client_pid = getpid();  // alive, never sends a heartbeat
        EXPECT_TRUE(ticks(500));
        EXPECT_EQ(runtime_status().no_heartbeat, 0);

        s.client_pid = gone;
        // Probes fall on every hundredth tick. The count stands at 500, so 99 more ticks reach 599
        // unprobed and tick 600 finds the process gone.
        EXPECT_TRUE(ticks(99));
        EXPECT_EQ(runtime_status().no_heartbeat, 0);
        EXPECT_TRUE(ticks(1));
        EXPECT_EQ(runtime_status().no_heartbeat, 1);
    });
}

TEST_F(TimerThreadTest, ClientLossWithActingAsksTheWorkerToExitUnlessInCriticalSection) {
    in_runtime([&](RUNTIME_STATE& s) {
        s.watch_client = 1;
        s.act_on_requests = 1;
        s.heartbeat_deadline = 5;
        begin_critical_section();
        // Tick 10 is the first check and is past deadline 5. The loss is recorded, but the
        // critical section keeps the tick from asking the worker to exit.
        EXPECT_TRUE(ticks(10));
        EXPECT_EQ(runtime_status().no_heartbeat, 1);
        EXPECT_FALSE(s.worker_exit_requested);
        s.critical_section_depth = 0;
        // The loss is acted on within the next second, without any message from the client to
        // prompt it.
        EXPECT_FALSE(ticks(10));
        EXPECT_TRUE(s.worker_exit_requested);
        EXPECT_EQ(s.worker_exit_status, 0);
    });
}

TEST_F(TimerThreadTest, CheckpointIsAllowedWhenTheCountdownRunsOut) {
    in_runtime([&](RUNTIME_STATE& s) {
        // The fraction is dropped when the countdown restarts: 7.9 becomes 7 whole seconds after
        // checkpoint_completed.
        runtime_init_data().checkpoint_period = 7.9;
        runtime_init_data().wu_cpu_time = 40;
        s.seconds_until_checkpoint = 3;
        runtime_status().suspended = 1;  // the countdown runs while suspended too
        // The countdown loses one on ticks 10 and 20 and stands at 1 here; tick 30 brings it to 0
        // and allows the checkpoint.
        EXPECT_TRUE(ticks(29));
        EXPECT_FALSE(time_to_checkpoint());
        EXPECT_TRUE(ticks(1));
        EXPECT_TRUE(s.checkpoint_allowed);
        // A true answer also enters a critical section, so a quit cannot cut into the checkpoint
        // being written; a false answer enters none.
        EXPECT_TRUE(time_to_checkpoint());
        EXPECT_EQ(s.critical_section_depth, 1);
        EXPECT_TRUE(ticks(20));  // no countdown while allowed
        EXPECT_TRUE(time_to_checkpoint());
        EXPECT_EQ(s.critical_section_depth, 2);
        // The second true answer raised the depth to 2. One level is given back here, because
        // checkpoint_completed leaves a single level and must end at 0.
        end_critical_section();

        // The checkpoint's CPU time adds this process's share to what earlier runs used: 40 + 2.5
        // = 42.5.
        s.process_cpu_time = 2.5;
        EXPECT_EQ(checkpoint_completed(), 0);
        EXPECT_FALSE(s.checkpoint_allowed);
        EXPECT_EQ(s.critical_section_depth, 0);
        EXPECT_EQ(s.seconds_until_checkpoint, 7);
        EXPECT_EQ(s.last_checkpoint_cpu_time, 42.5);
        double cpu = 0;
        EXPECT_EQ(get_last_cpu_time(cpu), 0);
        EXPECT_EQ(cpu, 42.5);
        EXPECT_FALSE(time_to_checkpoint());
    });
}

TEST_F(TimerThreadTest, MinimumCheckpointPeriodRaisesTheCountdownAndThePeriod) {
    in_runtime([&](RUNTIME_STATE& s) {
        runtime_init_data().checkpoint_period = 0;
        // With neither a client period nor a minimum, the period falls back to 300 seconds.
        EXPECT_EQ(checkpoint_period(), 300);
        s.seconds_until_checkpoint = 50;
        EXPECT_EQ(set_min_checkpoint_period(80), 0);
        EXPECT_EQ(s.seconds_until_checkpoint, 80);
        // Lowering the minimum does not shorten a countdown already running: it stays at 80 while
        // the period becomes 20. A raise, as from 50 to 80 above, takes effect at once.
        EXPECT_EQ(set_min_checkpoint_period(20), 0);
        EXPECT_EQ(s.seconds_until_checkpoint, 80);
        EXPECT_EQ(checkpoint_period(), 20);
        runtime_init_data().checkpoint_period = 10;
        EXPECT_EQ(checkpoint_period(), 20);
    });
}

TEST_F(TimerThreadTest, TimerStatusIsSentOnceASecondWhileNotSuspended) {
    in_runtime([&](RUNTIME_STATE& s) {
        s.timer_sends_status = 1;
        s.initial_cpu_time = 12.5;
        s.last_checkpoint_cpu_time = 10;
        // The job's own fraction is mapped into this range: 0.2 + 0.5 * (0.6 - 0.2) = 0.4, the
        // value in the message below.
        s.fraction_done_start = 0.2;
        s.fraction_done_end = 0.6;
        set_fraction_done(0.5);
        EXPECT_TRUE(ticks(9));
        EXPECT_EQ(take(SHM_STATUS), "(none)");
        EXPECT_TRUE(ticks(1));
        EXPECT_EQ(take(SHM_STATUS),
                  "<current_cpu_time>1.250000e+01</current_cpu_time>\n"
                  "<checkpoint_cpu_time>1.000000e+01</checkpoint_cpu_time>\n"
                  "<fraction_done>4.000000e-01</fraction_done>\n");
        double cpu = 0;
        // Sending the status also updates the last CPU time, so the answer is the current 12.5 and
        // not the checkpoint's 10.
        get_last_cpu_time(cpu);
        EXPECT_EQ(cpu, 12.5);

        runtime_status().suspended = 1;
        EXPECT_TRUE(ticks(10));
        EXPECT_EQ(take(SHM_STATUS), "(none)");
    });
}

TEST_F(TimerThreadTest, FinishingSendsOneFinalStatusThenTheTimerOnlySleeps) {
    in_runtime([&](RUNTIME_STATE& s) {
        s.timer_sends_status = 1;
        s.watch_client = 1;
        // Any check of the client would find this deadline passed, so no_heartbeat staying 0 shows
        // that a finishing timer no longer checks.
        s.heartbeat_deadline = 0;
        s.finishing = true;
        // The final status goes out on the very first tick, without waiting for a full second. It
        // has no fraction_done line, as the job never set a fraction.
        EXPECT_TRUE(timer_tick());
        EXPECT_TRUE(s.timer_stopped);
        EXPECT_EQ(take(SHM_STATUS),
                  "<current_cpu_time>0.000000e+00</current_cpu_time>\n"
                  "<checkpoint_cpu_time>0.000000e+00</checkpoint_cpu_time>\n");
        EXPECT_TRUE(ticks(30));
        EXPECT_EQ(s.tick_count, 0);
        EXPECT_EQ(take(SHM_STATUS), "(none)");
        EXPECT_EQ(runtime_status().no_heartbeat, 0);
    });
}

// The callback is a plain function without an argument, so its count has to live outside the test.
// The child counts in its own copy, starting from 0.
int callback_calls = 0;
void count_callback() {
    callback_calls++;
}

TEST_F(TimerThreadTest, ElapsedTimeSkipsSuspendedTicksAndTheCallbackRunsEverySecond) {
    in_runtime([&](RUNTIME_STATE&) {
        register_timer_callback(count_callback);
        // Ticks 10, 20 and 30 run the callback, the last of them while suspended, which makes 3
        // calls. Elapsed time counts just the 25 unsuspended ticks of 0.1 s, hence 2.5.
        EXPECT_TRUE(ticks(25));
        runtime_status().suspended = 1;
        EXPECT_TRUE(ticks(10));
        EXPECT_DOUBLE_EQ(running_elapsed_time(), 2.5);
        EXPECT_EQ(callback_calls, 3);
        register_timer_callback(nullptr);
        EXPECT_TRUE(ticks(10));
        EXPECT_EQ(callback_calls, 3);
    });
}

void throwing_callback() {
    throw std::length_error("basic_string::_M_create");
}

// An exception out of a tick would abort the process with the VM running:
// it is kept for the worker, logged once, and the timer keeps reading the
// client, so a quit is still honoured while the worker ends the job.
TEST_F(TimerThreadTest, AnExceptionInATickIsKeptForTheWorkerAndTheTimerTicksOn) {
    in_runtime([&](RUNTIME_STATE& s) {
        EXPECT_EQ(runtime_timer_failure(), nullptr);
        register_timer_callback(throwing_callback);
        testing::internal::CaptureStderr();
        // The callback throws on ticks 10, 20 and 30. Each time the guard still returns true, and
        // three failures must leave a single line in the log.
        for (int i = 0; i < 30; i++) EXPECT_TRUE(guarded_timer_tick());
        std::string log = testing::internal::GetCapturedStderr();
        ASSERT_NE(runtime_timer_failure(), nullptr);
        EXPECT_STREQ(runtime_timer_failure(), "timer thread: basic_string::_M_create");
        const std::string line = "Unexpected failure (timer thread: basic_string::_M_create)\n";
        size_t first = log.find(line);
        EXPECT_NE(first, std::string::npos) << log;
        // When the line is missing altogether, npos + 1 wraps to 0 and this search finds nothing
        // either, so the check above is the one that reports it.
        EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;

        s.act_on_requests = 1;
        s.accept_control_requests = 1;
        send(SHM_CONTROL, "<quit/>\n");
        EXPECT_FALSE(guarded_timer_tick());
        EXPECT_TRUE(s.worker_exit_requested);
        register_timer_callback(nullptr);
    });
}

// The worker's pacing wait ends on what the client asks, and only on that:
// a request recorded while the worker was busy ends its next wait at once.
TEST_F(TimerThreadTest, RequestsEndTheWorkersWaitAndOtherMessagesDoNot) {
    in_runtime([&](RUNTIME_STATE& s) {
        // act_on_requests stays unset, so quit and abort wake the worker without ending the timer
        // and the loop can go on to the next request.
        s.accept_control_requests = 1;
        s.watch_client = 1;
        EXPECT_FALSE(wait_for_client_request(0));
        for (const char* request : {"<suspend/>\n", "<resume/>\n", "<quit/>\n", "<abort/>\n"}) {
            SCOPED_TRACE(request);
            send(SHM_CONTROL, request);
            EXPECT_TRUE(timer_tick());
            EXPECT_TRUE(wait_for_client_request(0));
            EXPECT_FALSE(wait_for_client_request(0)) << "one request, one wake-up";
        }
        send(SHM_CONTROL, "<reread_app_info/>\n");
        EXPECT_TRUE(timer_tick());
        // A real wait of 50 ms that must run out, since rereading the settings is no reason to
        // wake the worker.
        EXPECT_FALSE(wait_for_client_request(0.05));

        // A change of the network permission wakes the worker, not the heartbeat that carries it:
        // 0 to 1 wakes, 1 to 1 does not, and the later heartbeat without the tag goes from 1 to 0
        // and wakes again.
        send(SHM_HEARTBEAT, "<heartbeat/>\n<suspend_network/>\n");
        EXPECT_TRUE(timer_tick());
        EXPECT_TRUE(wait_for_client_request(0));
        send(SHM_HEARTBEAT, "<heartbeat/>\n<suspend_network/>\n");
        EXPECT_TRUE(timer_tick());
        EXPECT_FALSE(wait_for_client_request(0)) << "the permission did not change";
        send(SHM_HEARTBEAT, "<heartbeat/>\n");
        EXPECT_TRUE(timer_tick());
        EXPECT_TRUE(wait_for_client_request(0));
    });
}

}  // namespace
