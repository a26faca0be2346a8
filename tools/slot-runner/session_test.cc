// The slot-runner as a program, running the test job through whole
// sessions and reporting them in its JSON summary.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command_test_util.h"
#include "events.h"
#include "support/temp_dir_test.h"

namespace {

// kill(pid, 0) succeeds on a zombie that nobody reaps: read its state.
bool process_runs(int pid) {
    // The pid's stat file is gone once the process has been reaped, so a failed open means it no
    // longer runs.
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return false;
    char buf[512] = "";
    size_t n = fread(buf, 1, sizeof(buf) - 1, f);
    fclose(f);
    std::string stat(buf, n);
    // The line reads "pid (command) state ...", and the command may itself hold blanks or
    // parentheses, so only the last ')' marks its end. In "12 (a) b) S 1" the state S stands two
    // characters after that one.
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z' &&
           stat[paren + 2] != 'X';
}

}  // namespace

// Runs the real slot-runner binary through the shell in a temporary directory of its own. Tests
// can then check both sides of a session: the summary shows what the client saw, and
// test_job_log.txt in the slot shows what the job saw.
class RunnerSessionTest : public TempDirTest {
  protected:
    // slot-runner with the test job, the given runner options, scenario and
    // job arguments; the summary in JSON.
    std::string command(const std::string& runner_args, const std::string& scenario,
                        const std::string& job_args) {
        // Each call rewrites the scenario, so a test can run several sessions in the same slot
        // with different ones. What follows the bare -- goes to the job and not to the runner.
        write_file("scenario.txt", scenario);
        return std::string(SLOT_RUNNER_BIN) + " --slot-dir " + shell_quoted(path("slot")) +
               " --scenario " + shell_quoted(path("scenario.txt")) + " --program " +
               shell_quoted(SLOT_RUNNER_TEST_JOB) + " --timeout 60 " + runner_args + " -- " +
               job_args;
    }
    OUTPUT run(const std::string& runner_args, const std::string& scenario,
               const std::string& job_args) {
        // Error output is joined in, so that a failed status assertion prints the runner's
        // complaint as well.
        return run_command(command("--json " + runner_args, scenario, job_args) + " 2>&1");
    }
    std::string job_log() { return read_file("slot/test_job_log.txt"); }
};

// text must be a std::string expression. It is evaluated again for the message when the check
// fails, so job_log() is then read from the file a second time.
#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << (text)
#define EXPECT_LACKS(text, part) EXPECT_EQ((text).find(part), std::string::npos) << (text)

// The job needs 20 running ticks of 0.1 s and spends about 1 s suspended, so it lasts about 30
// ticks. That is more than its 25 heartbeat ticks: without heartbeats arriving it would give up
// before finishing.
TEST_F(RunnerSessionTest, WholeRunWithRequestsTrickleUploadAndAnnouncements) {
    OUTPUT out = run("--wu-cpu-time 100",
                     "at 0.3 network off\n"
                     "at 0.5 suspend\n"
                     "at 1.0 reread_app_info cpu_usage_limit=50\n"
                     "at 1.4 network on\n"
                     "at 1.5 resume\n",
                     "--run-ticks 20 --heartbeat-ticks 25 --trickle mood 'a happy text' "
                     "--upload out.txt --announce http://h:1/ --remote-desktop h:2 "
                     "--exit-status 3 --message done --notice");
    ASSERT_EQ(out.status, 0) << out.text;
    const std::string& s = out.text;
    // The comma and newline pin the whole value; without them a status such as 30 would match as
    // well.
    EXPECT_HAS(s, "\"exit_status\": 3,\n");
    // The finish file holds the exit status, the message and the word notice, a line each; its
    // newlines appear escaped in the JSON.
    EXPECT_HAS(s, "\"finish_called\": \"3\\ndone\\nnotice\\n\",\n");
    EXPECT_HAS(s, "\"temporary_exit\": null,\n");
    // The job reports the CPU time it was given in init_data.xml as its checkpoint time, so 100
    // here shows --wu-cpu-time going out and coming back on the status channel.
    EXPECT_HAS(s, "\"checkpoint_cpu_time\": 100.000000,\n");
    EXPECT_HAS(s, "\"fraction_done\": 1.000000,\n");
    EXPECT_HAS(s, "{\"run\": 1, \"path\": \"" + path("slot_collected/trickle_up_1.xml") +
                      "\", \"text\": \"<variety>mood</variety>\\na happy text\"}");
    EXPECT_HAS(s, "{\"run\": 1, \"name\": \"out.txt\", \"status\": 0, \"collected\": \"" +
                      path("slot_collected/upload_out.txt") + "\"}");
    // The job sends one announcement at a time, the graphics URL first, so the order is fixed; the
    // missing comma shows that the second is the last.
    EXPECT_HAS(s,
               "{\"run\": 1, \"text\": \"<web_graphics_url>http://h:1/</web_graphics_url>\"},\n"
               "    {\"run\": 1, \"text\": \"<remote_desktop_addr>h:2</remote_desktop_addr>\"}\n");
    EXPECT_HAS(s, "\"vanished\": false,\n");

    EXPECT_EQ(read_file("slot_collected/trickle_up_1.xml"),
              "<variety>mood</variety>\na happy text");
    EXPECT_EQ(read_file("slot_collected/upload_out.txt"), "uploaded data\n");
    EXPECT_EQ(read_file("slot/velto_ufs_out.txt"), "<status>0</status>\n");
    // An answered request must be removed from the slot. This session runs without --mmap, so no
    // mapped file may be there either.
    EXPECT_NE(access(path("slot/velto_ufr_out.txt").c_str(), F_OK), 0);
    EXPECT_NE(access(path("slot/velto_mmap_file").c_str(), F_OK), 0);

    // The job's side: what it was asked, in order, and that the heartbeats
    // kept it from counting the client as gone.
    std::string log = job_log();
    // The newline after suspend keeps the search from stopping at the earlier line "network
    // suspended 1".
    size_t suspend = log.find("suspend\n"), reread = log.find("reread 0 cpu_usage_limit=50.000000");
    size_t resume = log.find("resume\n");
    EXPECT_HAS(log, "start slot 0 key ");
    EXPECT_HAS(log, " client_pid 0\n");
    // A line that is missing gives npos, the largest value, so the two comparisons also fail when
    // suspend or reread is absent. Only resume, on the right-hand side, needs a check of its own.
    EXPECT_LT(suspend, reread) << log;
    EXPECT_LT(reread, resume) << log;
    EXPECT_NE(resume, std::string::npos) << log;
    EXPECT_LT(log.find("network suspended 1\n"), log.find("network suspended 0\n")) << log;
    EXPECT_HAS(log, "upload out.txt status 0\n");
    EXPECT_LACKS(log, "client lost");
    EXPECT_HAS(log, "finish 3\n");
}

// 600 running ticks would take 60 s, so the job can only end this early because of the request. It
// exits straight from its control handler, 0 for quit and 194 for abort, and so writes no finish
// file.
TEST_F(RunnerSessionTest, QuitAndAbortEndTheJobWithoutFinishFile) {
    struct CASE {
        const char* action;
        const char* exit_line;
    };
    const CASE cases[] = {{"quit", "\"exit_status\": 0,\n"}, {"abort", "\"exit_status\": 194,\n"}};
    for (const CASE& c : cases) {
        // The job appends to its log and both cases use the same slot; lines left by the first
        // case would satisfy the checks of the second.
        unlink(path("slot/test_job_log.txt").c_str());
        OUTPUT out = run("--mmap", std::string("at 0.5 ") + c.action + "\n", "--run-ticks 600");
        ASSERT_EQ(out.status, 0) << out.text;
        EXPECT_HAS(out.text, c.exit_line);
        EXPECT_HAS(out.text, "\"finish_called\": null,\n");
        EXPECT_HAS(out.text, "\"timed_out\": false,\n");
        EXPECT_HAS(job_log(), std::string(c.action) + "\n");
        // With --mmap the init data carries key -1, which makes the job attach the mapped file in
        // its slot.
        EXPECT_HAS(job_log(), " key -1 ");
    }
}

// At the timeout the client asks the job to quit; only a job still there
// after the grace (the timeout, here 2 s) is killed, with what it started.
TEST_F(RunnerSessionTest, TimeoutAsksToQuitThenKillsTheJobsGroup) {
    struct CASE {
        const char* job_args;
        const char* ending;  // in the JSON
        const char* job_log_line;
        bool killed;
    };
    // The first job obeys the quit and exits 0 with no signal. The second stays, so it is killed
    // about 4 s after its start (2 s timeout, 2 s grace) and has signal 9 in place of an exit
    // status.
    const CASE cases[] = {
        {"--run-ticks 600", "\"exit_status\": 0,\n      \"signal\": 0,\n", "quit\n", false},
        {"--run-ticks 600 --ignore-quit --child", "\"exit_status\": null,\n      \"signal\": 9,\n",
         "quit ignored\n", true},
    };
    for (const CASE& c : cases) {
        unlink(path("slot/test_job_log.txt").c_str());
        unlink(path("slot/test_job_child.txt").c_str());
        // Built by hand because command() sets --timeout 60 and always passes a scenario.
        std::string cmd = std::string(SLOT_RUNNER_BIN) + " --json --slot-dir " +
                          shell_quoted(path("slot")) + " --program " +
                          shell_quoted(SLOT_RUNNER_TEST_JOB) + " --timeout 2 --events " +
                          shell_quoted(path("events.txt")) + " -- " + c.job_args + " 2>&1";
        OUTPUT out = run_command(cmd);
        ASSERT_EQ(out.status, 0) << out.text;
        EXPECT_HAS(out.text, "\"timed_out\": true,\n");
        EXPECT_HAS(out.text, c.ending);
        EXPECT_HAS(job_log(), c.job_log_line);
        EXPECT_HAS(read_file("events.txt"), " request quit\n");
        if (!c.killed) continue;
        // The job writes its child's pid here. The child only sleeps and would never end by
        // itself, so it is gone only if the kill reached the whole group.
        std::string child = read_file("slot/test_job_child.txt");
        ASSERT_FALSE(child.empty());
        bool runs = process_runs(std::stoi(child));
        EXPECT_FALSE(runs) << "the job's child outlived the kill";
        // Keeps a failing test from leaving the sleeping child behind.
        if (runs) kill(std::stoi(child), SIGKILL);
    }
}

TEST_F(RunnerSessionTest, EventsFileTimesEveryRunAndRequest) {
    OUTPUT out = run("--events " + shell_quoted(path("events.txt")),
                     "at 0.3 suspend\nat 0.6 resume\nat 0.9 quit\n", "--run-ticks 600");
    ASSERT_EQ(out.status, 0) << out.text;
    std::vector<std::string> lines;
    std::string text = read_file("events.txt"), line;
    // Only lines closed by a newline are kept; an unfinished tail would be dropped.
    for (char ch : text) {
        if (ch != '\n') {
            line += ch;
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    // Each line: seconds, then the event; the times never go back.
    double last = 0;
    std::vector<std::string> events;
    for (const std::string& l : lines) {
        size_t blank = l.find(' ');
        double t = std::stod(l.substr(0, blank));
        EXPECT_GE(t, last) << text;
        last = t;
        // The job may end on the quit before the runner sees it taken.
        if (l.substr(blank + 1) != "request-taken quit") events.push_back(l.substr(blank + 1));
    }
    // The seven are the start, suspend and resume each with its taken event, the quit request and
    // the exit. The filter above makes the count the same whether or not the quit was seen taken.
    ASSERT_EQ(events.size(), 7u) << text;
    ASSERT_EQ(events[0].rfind("job-start ", 0), 0u) << text;
    // The head "job-start " is 10 characters long, so the pid runs from there to the next blank:
    // in "job-start 4711 1" the blank is at 14 and 14 - 10 gives the 4 digits.
    std::string pid = events[0].substr(10, events[0].find(' ', 10) - 10);
    EXPECT_EQ(events[0], "job-start " + pid + " 1");
    EXPECT_EQ(events[1], "request suspend");
    EXPECT_EQ(events[2], "request-taken suspend");
    EXPECT_EQ(events[3], "request resume");
    EXPECT_EQ(events[4], "request-taken resume");
    EXPECT_EQ(events[5], "request quit");
    // Peak memory differs from run to run, so everything before it is compared exactly and the
    // figure itself need only be positive.
    std::string exit_head = "job-exit " + pid + " 1 status=0 maxrss_kb=";
    ASSERT_EQ(events[6].rfind(exit_head, 0), 0u) << text;
    EXPECT_GT(std::stol(events[6].substr(exit_head.size())), 0) << text;
}

// Heartbeats go out once a second, each with the permission: only the first
// one after a change is an event.
TEST_F(RunnerSessionTest, EventsFileTimesEachNetworkChangeOnce) {
    // The gaps of about 2 s let further heartbeats repeat an unchanged permission; an event
    // written for each of them would push the counts below above 1.
    OUTPUT out = run("--events " + shell_quoted(path("events.txt")),
                     "at 0.3 network off\nat 2.5 network on\nat 4.5 quit\n", "--run-ticks 600");
    ASSERT_EQ(out.status, 0) << out.text;
    std::string text = read_file("events.txt");
    auto count = [&text](const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    };
    EXPECT_EQ(count(" network off\n"), 1) << text;
    EXPECT_EQ(count(" network on\n"), 1) << text;
    EXPECT_LT(text.find(" network off\n"), text.find(" network on\n")) << text;
    EXPECT_LT(text.find(" network on\n"), text.find(" request quit\n")) << text;
}

// The name stops before the slash of the empty element, and a newline after the tag is not part of
// it.
TEST(RunnerEventsTest, RequestNameIsTheFirstTag) {
    EXPECT_EQ(request_name("<suspend/>"), "suspend");
    EXPECT_EQ(request_name("<reread_app_info/>"), "reread_app_info");
    EXPECT_EQ(request_name("<quit/>\n"), "quit");
    EXPECT_EQ(request_name("<network_available/>"), "network_available");
}

// The job's deadline lies 25 ticks after the last heartbeat it took, so it gives up some 2.5 s
// after they stop, long before its 600 ticks are over. It then exits 0 without a finish file.
TEST_F(RunnerSessionTest, StoppedHeartbeatsMakeTheJobSeeTheClientGone) {
    OUTPUT out = run("", "at 0.5 stop_heartbeats\n", "--run-ticks 600 --heartbeat-ticks 25");
    ASSERT_EQ(out.status, 0) << out.text;
    EXPECT_HAS(out.text, "\"exit_status\": 0,\n");
    EXPECT_HAS(out.text, "\"finish_called\": null,\n");
    EXPECT_HAS(job_log(), "client lost (heartbeat)\n");
}

// A nonzero client_pid makes the job probe that process and disregard missing heartbeats. It
// probes every 5 ticks, so it notices within about half a second of the process being gone.
TEST_F(RunnerSessionTest, VanishedClientProcessFailsTheJobsProbe) {
    OUTPUT out = run("--client-pid", "at 0.5 vanish\n", "--run-ticks 600 --probe-ticks 5");
    ASSERT_EQ(out.status, 0) << out.text;
    EXPECT_HAS(out.text, "\"exit_status\": 0,\n");
    EXPECT_HAS(out.text, "\"vanished\": true,\n");
    std::string log = job_log();
    EXPECT_LACKS(log, " client_pid 0\n");
    EXPECT_HAS(log, "client lost (process)\n");
}

TEST_F(RunnerSessionTest, TemporaryExitIsRestartedOnlyWhenTheScenarioSaysSo) {
    const char* job = "--run-ticks 5 --temporary-exit-first 3600 'Waiting for memory'";
    OUTPUT once = run("", "", job);
    ASSERT_EQ(once.status, 0) << once.text;
    EXPECT_HAS(once.text, "\"temporary_exit\": \"3600\\nWaiting for memory\\n\",\n");
    // The opening quote of a value is part of the search, so null, which is right for a temporary
    // exit, does not match.
    EXPECT_LACKS(once.text, "\"finish_called\": \"");

    // The job takes its temporary exit only while this marker is absent. Removing it lets the next
    // session in the same slot begin with one again, and the assertion also shows that the first
    // session left it.
    ASSERT_EQ(unlink(path("slot/test_job_ran").c_str()), 0);
    // The job asks for 3600 s, but the scenario's 0.2 is the smaller and is what the runner waits.
    OUTPUT twice = run("", "restart_after_temporary_exit 0.2\n", job);
    ASSERT_EQ(twice.status, 0) << twice.text;
    const std::string& s = twice.text;
    size_t first = s.find("\"temporary_exit\": \"3600\\nWaiting for memory\\n\",\n");
    // Only the second run finishes normally. Within a run the summary prints finish_called before
    // temporary_exit, so the text from here on holds the second run's temporary_exit and not the
    // first's.
    size_t second = s.find("\"finish_called\": \"0\\n\",\n");
    ASSERT_NE(first, std::string::npos) << s;
    ASSERT_NE(second, std::string::npos) << s;
    EXPECT_LT(first, second);
    // The second run starts clean: its temporary-exit file is not the first's.
    EXPECT_HAS(s.substr(second), "\"temporary_exit\": null,\n");
}

// Through a pipe the runner's output is no terminal, so the line redrawn with a carriage return
// must be absent and only the summary printed.
TEST_F(RunnerSessionTest, ProgressLineOnlyOnATerminal) {
    std::string cmd = command("", "", "--run-ticks 10");
    OUTPUT piped = run_command(cmd);
    ASSERT_EQ(piped.status, 0) << piped.text;
    EXPECT_LACKS(piped.text, "\r[");
    EXPECT_HAS(piped.text, "velto_finish_called: 0\n");

    // Checked only now, so that the piped half is tested even where script is not installed.
    if (run_command("script --version >/dev/null 2>&1").status != 0) {
        GTEST_SKIP() << "no script(1) to give the runner a terminal";
    }
    // With -e script returns the runner's own exit status, which the next assertion relies on.
    OUTPUT tty = run_command("script -qec " + shell_quoted(cmd) + " /dev/null");
    ASSERT_EQ(tty.status, 0) << tty.text;
    EXPECT_HAS(tty.text, "\r[##############################] 100.0%  cpu ");
    EXPECT_HAS(tty.text, "  running\033[K");
    // No newline in this search, unlike the piped case: a terminal turns it into carriage return
    // and newline.
    EXPECT_HAS(tty.text, "velto_finish_called: 0");
}
