// The client's requests are acted on between two polls, not at the next one:
// a volunteer who suspends wants the CPU back at once. Judged from the order
// of VBoxManage calls, with a mark put into the calls log once slot-runner
// sees the job take each request. The mark comes a little after the taking,
// so the step may come before it, but never after a poll that follows it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e_harness.h"
#include "e2e/when_then.h"
#include "support/calls_log_fields.h"

namespace {

const char JOB_XML[] =
    "<vbox_job>\n"
    "    <os_name>Linux26_64</os_name>\n"
    "    <memory_size_mb>512</memory_size_mb>\n"
    "    <disable_automatic_checkpoints/>\n"
    "</vbox_job>\n";

const char MARK[] = "#request ";

class E2eRequestPromptnessTest : public E2eTest {
  protected:
    std::string calls_log() const { return home_dir + "/vbox-sim-calls.log"; }

    // Marks the calls log when the events file first shows `event`.
    std::unique_ptr<WHEN_THEN> mark_when_taken(const std::string& event, const std::string& mark) {
        std::string events = path("events.txt");
        std::string log = calls_log();
        return std::make_unique<WHEN_THEN>(
            [events, event] { return e2e_file_text(events).find(event) != std::string::npos; },
            [log, mark] {
                std::string line = std::string(MARK) + mark + "\n";
                int fd = open(log.c_str(), O_WRONLY | O_APPEND);
                if (fd < 0) return;
                ssize_t n = write(fd, line.data(), line.size());
                (void)n;
                close(fd);
            });
    }

    // The calls log as lines: a mark, or the call's arguments after the pid
    // and program.
    std::vector<std::vector<std::string>> log_lines() const {
        std::vector<std::vector<std::string>> lines;
        for (const std::string& line : e2e_lines(e2e_file_text(calls_log()))) {
            if (line.rfind(MARK, 0) == 0) {
                lines.push_back({line});
                continue;
            }
            std::vector<std::string> f = split_calls_log_line(line);
            if (f.size() > 2) lines.emplace_back(f.begin() + 2, f.end());
        }
        return lines;
    }

    static bool is_poll(const std::vector<std::string>& call) {
        return std::find(call.begin(), call.end(), "showvminfo") != call.end();
    }

    // Whether a call whose arguments include `word` comes after the previous
    // request's mark and before the first poll after this request's mark:
    // acted on before the next poll, wherever in the second the request fell.
    ::testing::AssertionResult acted_before_next_poll(const std::string& mark,
                                                      const std::string& word) const {
        std::vector<std::vector<std::string>> lines = log_lines();
        size_t at = lines.size();
        size_t since = 0;
        for (size_t i = 0; i < lines.size() && at == lines.size(); i++) {
            if (lines[i].size() != 1) continue;
            if (lines[i][0] == MARK + mark) {
                at = i;
            } else {
                since = i + 1;
            }
        }
        if (at == lines.size()) return ::testing::AssertionFailure() << "no mark for " << mark;
        // The loop's first iteration sets the CPU cap: before it, start-up
        // polls the VM and no request is acted on.
        size_t loop_start = at;
        for (size_t i = 0; i < at && loop_start == at; i++) {
            if (std::find(lines[i].begin(), lines[i].end(), "cpuexecutioncap") != lines[i].end()) {
                loop_start = i;
            }
        }
        if (loop_start == at) {
            return ::testing::AssertionFailure()
                   << "the " << mark << " request came before the loop";
        }
        size_t before = std::max(since, loop_start + 1);
        size_t after = at + 1;
        while (after < lines.size() && !is_poll(lines[after])) after++;
        for (size_t i = before; i < after; i++) {
            for (const std::string& arg : lines[i]) {
                if (arg == word) return ::testing::AssertionSuccess();
            }
        }
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << word << " not between the polls around the " << mark << " request:";
        for (size_t i = at > 12 ? at - 12 : 0; i <= after + 4 && i < lines.size(); i++) {
            failure << "\n ";
            for (const std::string& arg : lines[i]) failure << " " << arg;
        }
        return failure;
    }
};

TEST_F(E2eRequestPromptnessTest, SuspendResumeAndQuitComeBeforeTheNextPoll) {
    write_job(JOB_XML);
    set_scenario("at 9 suspend\nat 13 resume\nat 17 quit\n");
    auto suspend = mark_when_taken("request-taken suspend", "suspend");
    auto resume = mark_when_taken("request-taken resume", "resume");
    auto quit = mark_when_taken("request-taken quit", "quit");
    E2E_SESSION s = run_job({"--events", path("events.txt")});
    ASSERT_EQ(s.runs.size(), 1u) << s.json;
    EXPECT_EQ(s.runs[0].temporary_exit_text, "86400\n") << tessaron_log();
    EXPECT_TRUE(acted_before_next_poll("suspend", "pause"));
    EXPECT_TRUE(acted_before_next_poll("resume", "resume"));
    EXPECT_TRUE(acted_before_next_poll("quit", "poweroff"));
}

}  // namespace
