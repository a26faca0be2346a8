// Helpers for running tessaron on hostile input: a record of a directory
// tree to prove a run left it alone, and a watcher that follows the running
// tessaron (its peak memory, its CPU time) and acts on the slot while the job
// runs.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>

// Every entry below a directory, by relative path: a file's bytes, a link's
// target ("link:" first) or "dir". Equal records mean nothing was changed,
// added or removed.
std::map<std::string, std::string> tree_record(const std::string& dir);

// Text as the element text of an XML file: &, < and > escaped.
std::string xml_text(const std::string& text);

// The pid in the first "date time (pid): " line of a tessaron log; 0 if none.
int log_pid(const std::string& log_text);

// A process's peak resident set (VmHWM of /proc/<pid>/status) in kB, -1 when
// it cannot be read (the process has gone).
long vm_hwm_kb(int pid);

// Prints "RECORD <name>: tessaron VmHWM peak <kB> kB<detail>" for the
// reliability record and, outside AddressSanitizer (whose shadow memory
// dwarfs the figure), expects the peak read and below 16 MiB: twice the
// steady-state goal, far below what reading an outside text whole takes.
void record_bounded_peak(const std::string& name, long peak_kb, const std::string& detail = "");

// utime + stime of /proc/<pid>/stat in clock ticks, -1 when gone.
long cpu_ticks(int pid);

// Follows the tessaron writing slot_dir/stderr.txt from a thread of its own
// while the test runs the job: the pid from the log, the last VmHWM read
// while the process lived, and an action run once when the log first holds
// a given line (e.g. the VM is online). Stop it after the run.
class RUN_WATCHER {
  public:
    RUN_WATCHER(const std::string& slot_dir, const std::string& trigger_line,
                std::function<void(int pid)> action);
    ~RUN_WATCHER();
    void stop();

    int pid() const { return pid_; }
    long peak_kb() const { return peak_kb_; }  // VmHWM, -1 before the first read
    long ticks_at_action() const { return ticks_at_action_; }
    long last_ticks() const { return last_ticks_; }
    bool acted() const { return acted_; }

  private:
    void run();

    std::string slot_dir_;
    std::string trigger_line_;
    std::function<void(int)> action_;
    std::atomic<bool> stop_{false};
    std::atomic<int> pid_{0};
    std::atomic<long> peak_kb_{-1};
    std::atomic<long> ticks_at_action_{-1};
    std::atomic<long> last_ticks_{-1};
    std::atomic<bool> acted_{false};
    std::thread thread_;
};
