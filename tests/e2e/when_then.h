// Acting on a running job from the test: a watcher thread that does something
// once when a condition first holds, and the conditions the calls log shows.
// Both only read files, so they are safe beside the harness's own calls.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// Runs `action` once, from a thread of its own, when `condition` first
// holds (checked every 10 ms). Stops watching when destroyed.
class WHEN_THEN {
  public:
    WHEN_THEN(std::function<bool()> condition, std::function<void()> action);
    ~WHEN_THEN();
    WHEN_THEN(const WHEN_THEN&) = delete;
    WHEN_THEN& operator=(const WHEN_THEN&) = delete;

    bool acted() const { return acted_; }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> acted_{false};
    std::thread thread_;
};

// The number of VBoxManage calls in vbox-sim's calls log of home whose
// arguments include `word` (e.g. "startvm", "showvminfo").
int e2e_calls_with(const std::string& home, const std::string& word);

// tessaron's monitoring loop has begun: its first iteration sets the CPU cap.
bool e2e_loop_runs(const std::string& home);
