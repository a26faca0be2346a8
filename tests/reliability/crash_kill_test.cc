// tessaron killed with SIGKILL at random moments, during snapshots, during
// checkpoint writes and while a finish removes the VM and its disk, and
// started again by a new client session on the slot as the kill left it
// (nothing of the job copied in again), as a client does after a crash. After every kill the
// checkpoint file must parse, its times must never go back, and it must be
// no further behind the elapsed time the run reported (its CPU-time trickles)
// than one checkpoint interval plus the run's first-checkpoint offset and the
// killed iteration. A restart after a kill in a finish must finish too. Each
// job must end with status 0 and leave no VM, medium or VM process in the
// home. TESSARON_CRASH_KILLS sets the number of kills
// (10 by default); jobs are run one after another until that many were made.
#include <signal.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "crash_support.h"
#include "e2e/e2e_harness.h"
#include "e2e/summary_json.h"

namespace {

constexpr double SPEED = 10;
constexpr int INTERVAL = 60;
// The longest a killed iteration can add beyond the checkpoint's due time: a
// snapshot's pause, take and delete on a loaded machine.
constexpr double ITERATION_SLACK = 20;
// A finish after the VM is unregistered: the removal's 5 s pause, then the
// runtime's 2 s before velto_finish_called.
constexpr double FINISH_WINDOW = 7;

const char JOB_XML[] =
    "<vbox_job>\n"
    "  <os_name>Linux26_64</os_name>\n"
    "  <memory_size_mb>256</memory_size_mb>\n"
    "  <enable_shared_directory/>\n"
    "  <minimum_checkpoint_interval>60</minimum_checkpoint_interval>\n"
    "  <fraction_done_filename>progress</fraction_done_filename>\n"
    "  <completion_trigger_file>job_done</completion_trigger_file>\n"
    "</vbox_job>\n";

// Progress in guest time, which only a restored snapshot carries over a kill.
std::string guest_script() {
    std::string s = "cpu 5\n";
    for (int t = 30; t < 480; t += 30) {
        char line[96];
        snprintf(line, sizeof(line), "at %d write progress %.4f\\n\n", t, t / 480.0);
        s += line;
    }
    return s + "at 480 write progress 1.0\\n\nat 480 write job_done 0\\n\n";
}

int kill_target() {
    const char* v = getenv("TESSARON_CRASH_KILLS");
    int n = v ? atoi(v) : 0;
    return n > 0 ? n : 10;
}

struct FIGURES {
    int kills = 0, random = 0, snapshot_take = 0, snapshot_delete = 0, checkpoint_write = 0;
    int finish_window = 0;       // killed between the unregistervm and the finish file
    int image_gone = 0;          // ... with the disk image already deleted
    int finished_after_cut = 0;  // restarts after such a kill that finished
    int trigger_fallbacks = 0;   // the trigger did not come; killed at its timeout
    int command_in_flight = 0;   // snapshot kills whose VBoxManage was still running
    int temp_file_left = 0;      // checkpoint kills that left the temporary file
    int sessions = 0, restarts = 0, jobs = 0, temporary_exits = 0;
    int parse_failures = 0, absent_before_first = 0;
    double largest_loss = 0, largest_loss_beyond_interval = 0;
    std::set<int> offsets;
    std::set<std::string> temporary_exit_causes;  // the log's last line before each
};

class CrashKillTest : public E2eTest {
  protected:
    void TearDown() override {
        pid_t job = crash_find_job(slot_dir);
        if (job > 0) crash_kill_and_wait(job);
        crash_kill_session_group(session);
        crash_remove_segment(slot_dir);
        E2eTest::TearDown();
    }

    // A fresh slot holding the job. The image's time stamp of 0 seeds the
    // wrapper's generator with 0, so every run draws the same first-checkpoint
    // offset and each one reaches a checkpoint in bounded time.
    void prepare_slot() {
        std::error_code ec;
        std::filesystem::remove_all(slot_dir, ec);
        ASSERT_EQ(crash_copy_files(job_dir, slot_dir), 0);
        struct utimbuf epoch = {0, 0};
        ASSERT_EQ(utime((slot_dir + "/vm_image.vdi").c_str(), &epoch), 0);
    }

    // The offset the last started run drew; 0 when it logged none yet.
    int last_offset() const {
        const std::string head = "Feature: Checkpoint interval offset (";
        int offset = 0;
        for (const std::string& m : log_messages()) {
            if (m.compare(0, head.size(), head) == 0) offset = atoi(m.c_str() + head.size());
        }
        return offset;
    }

    bool session_ended() { return crash_wait_session(session, 0); }

    // Waits for the kind of moment this kill wants; false when the session
    // ended first.
    bool wait_for_moment(int mode, std::mt19937& rng, CRASH_EVENT& ev) {
        if (mode == 0) {
            std::uniform_real_distribution<double> at(0, 120 / SPEED);
            double until = crash_now() + at(rng);
            while (crash_now() < until) {
                if (session_ended()) return false;
                usleep(5000);
            }
            return true;
        }
        CRASH_EVENT::KIND kind = mode == 1   ? CRASH_EVENT::SNAPSHOT_TAKE
                                 : mode == 2 ? CRASH_EVENT::CHECKPOINT_TEMP
                                             : CRASH_EVENT::FINISH_REMOVAL;
        // A finish comes only at the job's end.
        double until = crash_now() + (mode == 3 ? 1200 : 400) / SPEED;
        while (crash_now() < until) {
            ev = watch.wait(kind, 0.1);
            if (ev.kind != CRASH_EVENT::NONE) break;
            if (session_ended()) return false;
        }
        if (ev.kind != CRASH_EVENT::FINISH_REMOVAL) return true;
        // Anywhere in the window: before the disk is deleted, in the pauses.
        std::uniform_real_distribution<double> delay(0, FINISH_WINDOW / SPEED);
        double at = crash_now() + delay(rng);
        while (crash_now() < at) {
            if (session_ended()) return false;
            usleep(2000);
        }
        return true;
    }

    // One kill of the running job at a moment of the given kind.
    void kill_job(int mode, std::mt19937& rng) {
        CRASH_EVENT ev;
        if (!wait_for_moment(mode, rng, ev)) return;
        pid_t job = crash_find_job(slot_dir);
        if (job <= 0) return;
        bool in_flight = ev.command_pid > 0 && crash_process_alive(ev.command_pid);
        ASSERT_TRUE(crash_kill_and_wait(job));
        bool temp_left = e2e_path_exists(slot_dir + "/vbox_checkpoint.xml.tmp");
        f.kills++;
        if (mode != 0 && ev.kind == CRASH_EVENT::NONE) f.trigger_fallbacks++;
        if (ev.kind == CRASH_EVENT::SNAPSHOT_TAKE) f.snapshot_take++;
        if (ev.kind == CRASH_EVENT::SNAPSHOT_DELETE) f.snapshot_delete++;
        if (ev.kind == CRASH_EVENT::CHECKPOINT_TEMP) f.checkpoint_write++;
        if (ev.kind == CRASH_EVENT::FINISH_REMOVAL) {
            f.finish_window++;
            if (!e2e_path_exists(slot_dir + "/vm_image.vdi")) f.image_gone++;
            cut_in_finish = true;
        }
        if (ev.kind == CRASH_EVENT::NONE) f.random++;
        if (in_flight) f.command_in_flight++;
        if (temp_left && ev.kind == CRASH_EVENT::CHECKPOINT_TEMP) f.temp_file_left++;
    }

    // The checks made after every run, killed or not.
    void check_checkpoint(const std::string& summary) {
        VBOX_CHECKPOINT cp;
        int r = crash_read_checkpoint(slot_dir + "/vbox_checkpoint.xml", cp);
        if (r == -108 && last_elapsed < 0) {
            f.absent_before_first++;
            return;
        }
        if (r) {
            f.parse_failures++;
            ADD_FAILURE() << "checkpoint file not read (" << r << "):\n"
                          << e2e_file_text(slot_dir + "/vbox_checkpoint.xml");
            return;
        }
        EXPECT_GE(cp.elapsed_time, last_elapsed) << "elapsed time went back";
        EXPECT_GE(cp.cpu_time, last_cpu) << "CPU time went back";
        double reached = crash_trickle_elapsed(summary);
        if (reached > 0) {
            int offset = last_offset();
            f.offsets.insert(offset);
            double loss = reached - cp.elapsed_time;
            if (loss > f.largest_loss) f.largest_loss = loss;
            if (loss - INTERVAL > f.largest_loss_beyond_interval) {
                f.largest_loss_beyond_interval = loss - INTERVAL;
            }
            EXPECT_LE(loss, INTERVAL + offset + ITERATION_SLACK)
                << "reported " << reached << " s, checkpoint " << cp.elapsed_time << " s";
        }
        last_elapsed = cp.elapsed_time;
        last_cpu = cp.cpu_time;
    }

    CRASH_SESSION session;
    CRASH_WATCH watch;
    FIGURES f;
    bool cut_in_finish = false;  // the last kill was in a finish
    double last_elapsed = -1, last_cpu = -1;
};

TEST_F(CrashKillTest, JobSurvivesKillsAndFinishes) {
    const int target = kill_target();
    std::mt19937 rng(std::random_device{}());
    write_job(JOB_XML, guest_script());
    write_file("scenario.txt", "");
    CRASH_SESSION_SPEC spec;
    spec.slot_dir = slot_dir;
    spec.home_dir = home_dir;
    spec.collect_dir = collect_dir;
    spec.scenario = path("scenario.txt");
    spec.runner_args = {"--checkpoint-period", "1"};
    spec.tessaron_args = {"--trickle", "5"};
    spec.speed = SPEED;
    spec.timeout = 3000;

    while (f.kills < target && f.jobs < target + 5) {
        prepare_slot();
        ASSERT_EQ(watch.open(slot_dir, home_dir), 0);
        f.jobs++;
        last_elapsed = last_cpu = -1;
        bool finished = false;
        for (int s = 0; !finished && s < 3 * target + 20; s++) {
            watch.arm();
            ASSERT_EQ(crash_start_session(spec, dir, session), 0);
            f.sessions++;
            if (s > 0) f.restarts++;
            double until = crash_now() + 120;
            while (!session_ended() && crash_find_job(slot_dir) <= 0 && crash_now() < until) {
                usleep(5000);
            }
            bool after_finish_cut = cut_in_finish;
            cut_in_finish = false;
            if (f.kills < target && !session_ended()) kill_job(f.kills % 4, rng);
            ASSERT_TRUE(crash_wait_session(session, spec.timeout / SPEED + 60))
                << "the session did not end";
            std::string summary = e2e_file_text(session.out_file);
            E2E_JSON j;
            ASSERT_EQ(e2e_json_parse(summary, j), 0) << summary;
            ASSERT_EQ(j["runs"].items.size(), 1u) << summary;
            const E2E_JSON& run = j["runs"].items[0];
            check_checkpoint(summary);
            if (run["finish_called"].kind == E2E_JSON::STRING) {
                EXPECT_EQ(run["finish_called"].text, "0\n") << tessaron_log();
                EXPECT_EQ(run["exit_status"].number, 0) << summary;
                finished = true;
                if (after_finish_cut) f.finished_after_cut++;
            } else if (run["temporary_exit"].kind == E2E_JSON::STRING) {
                f.temporary_exits++;
                std::vector<std::string> m = log_messages();
                std::string cause;
                for (size_t i = m.size() > 4 ? m.size() - 4 : 0; i < m.size(); i++) {
                    cause += m[i] + " | ";
                }
                f.temporary_exit_causes.insert(cause);
            } else {
                ASSERT_EQ(run["signal"].number, SIGKILL) << "the run ended without a result:\n"
                                                         << summary << tessaron_log();
            }
            // The job was finishing: its restart finishes, or is killed itself.
            if (after_finish_cut) {
                EXPECT_TRUE(finished || run["signal"].number == SIGKILL)
                    << "a restart after a kill in a finish did not finish:\n"
                    << summary << tessaron_log();
            }
        }
        ASSERT_TRUE(finished) << "job " << f.jobs << " never finished\n" << tessaron_log();
        EXPECT_EQ(registered_vms(), std::vector<std::string>{});
        EXPECT_EQ(registered_disks(), std::vector<std::string>{});
        EXPECT_EQ(vm_processes_alive(), 0);
    }
    EXPECT_GE(f.kills, target);
    EXPECT_EQ(f.parse_failures, 0);

    std::string offsets;
    for (int o : f.offsets) offsets += (offsets.empty() ? "" : ",") + std::to_string(o);
    printf(
        "crash campaign: kills %d (random %d, snapshot take %d, snapshot delete %d, "
        "checkpoint write %d, finish %d of which %d after the image was deleted; trigger "
        "timeouts %d; command in flight %d; temporary file left %d), restarts after a finish "
        "kill that finished %d, sessions %d, restarts %d, jobs %d, temporary exits %d, parse "
        "failures %d, absent before first write %d, largest loss %.1f s (beyond the interval "
        "%.1f s), offsets %s\n",
        f.kills, f.random, f.snapshot_take, f.snapshot_delete, f.checkpoint_write, f.finish_window,
        f.image_gone, f.trigger_fallbacks, f.command_in_flight, f.temp_file_left,
        f.finished_after_cut, f.sessions, f.restarts, f.jobs, f.temporary_exits, f.parse_failures,
        f.absent_before_first, f.largest_loss, f.largest_loss_beyond_interval, offsets.c_str());
    for (const std::string& cause : f.temporary_exit_causes) {
        printf("temporary exit after: %s\n", cause.c_str());
    }
}

}  // namespace
