/*
 * Polls for a condition on a separate thread to act beside a running test, and counts calls in the
 * log to supply such conditions.
 */
#include "e2e/when_then.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "e2e/e2e_harness.h"
#include "support/calls_log_fields.h"

// thread_ is the last member, so both flags exist before the thread reads them.
WHEN_THEN::WHEN_THEN(std::function<bool()> condition, std::function<void()> action)
    : thread_([this, condition, action] {
          while (!stop_) {
              if (condition()) {
                  action();
                  acted_ = true;
                  return;
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
      }) {}

// The join waits out a condition or action already under way.
WHEN_THEN::~WHEN_THEN() {
    stop_ = true;
    thread_.join();
}

int e2e_calls_with(const std::string& home, const std::string& word) {
    int n = 0;
    for (const std::string& line : e2e_lines(e2e_file_text(home + "/vbox-sim-calls.log"))) {
        std::vector<std::string> f = split_calls_log_line(line);
        // Matches whole fields, and counts a line once.
        if (std::find(f.begin(), f.end(), word) != f.end()) n++;
    }
    return n;
}

bool e2e_loop_runs(const std::string& home) {
    return e2e_calls_with(home, "cpuexecutioncap") > 0;
}
