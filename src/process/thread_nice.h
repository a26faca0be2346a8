// Nice values of every thread of one process. On Linux a nice value belongs
// to a thread: setpriority on a process id changes its main thread only, and
// a new thread starts with its creator's value or sets its own.
#pragma once

#include <string>
#include <vector>

// The thread ids of pid (the entries of <proc_dir>/<pid>/task), ascending;
// empty when the process is gone or pid <= 0.
std::vector<int> process_thread_ids(int pid, const std::string& proc_dir = "/proc");

// One process's threads held at one nice value. Not shared between threads.
class THREAD_NICE {
  public:
    explicit THREAD_NICE(const std::string& proc_dir = "/proc");

    // Sets every thread of pid to nice and keeps both, for refresh. The
    // results are ignored: a thread may end meanwhile, and raising a
    // priority may not be allowed. A pid <= 0 is forgotten instead.
    void set(int pid, int nice);
    // Sets the threads of the kept process that neither set nor an earlier
    // refresh has set: the threads started since. Nothing after forget.
    void refresh();
    // Keeps nothing.
    void forget();

  private:
    void apply(bool every_thread);

    std::string proc_dir_;
    int pid_ = 0;
    int nice_ = 0;
    std::vector<int> set_threads_;  // ascending, as last listed
};
