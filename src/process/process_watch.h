// Whether one process still runs, asked once a second at the cost of one
// cheap system call: a process descriptor polled for the process's end, or
// where the kernel has none (before Linux 5.3), its stat file kept open and
// read again.
#pragma once

class PROCESS_WATCH {
  public:
    // use_process_descriptor false: the stat file only, as on older kernels.
    explicit PROCESS_WATCH(bool use_process_descriptor = true)
        : use_process_descriptor_(use_process_descriptor) {}
    ~PROCESS_WATCH();
    // A copy watches afresh.
    PROCESS_WATCH(const PROCESS_WATCH& other)
        : use_process_descriptor_(other.use_process_descriptor_) {}
    PROCESS_WATCH& operator=(const PROCESS_WATCH& other);

    // As process_exists: false for a pid of 0 or below, a process that has
    // ended and one that lingers as a zombie.
    bool exists(int pid);

  private:
    bool watch(int pid);
    void forget();

    bool use_process_descriptor_;
    int pid_ = 0;
    int fd_ = -1;
    bool fd_is_process_descriptor_ = false;
};
