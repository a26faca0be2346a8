// Crash campaigns: a slot-runner session started in the background (under
// faketime, as the harness's run_job does, but without waiting for it), so a
// test can kill tessaron or the client itself while the job runs, and the
// probes it needs for that: the job's process found in /proc, inotify watches
// on the slot and on vbox-sim's calls log, and the checkpoint file read with
// the job library's own reader.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "job/vbox_checkpoint.h"

// What a background session is started with.
struct CRASH_SESSION_SPEC {
    std::string slot_dir;
    std::string home_dir;  // VBOX_USER_HOME
    std::string collect_dir;
    std::string scenario;                    // path of the scenario file
    std::string job_dir;                     // empty: the slot is taken as it is (a restart)
    std::vector<std::string> runner_args;    // slot-runner's extra options
    std::vector<std::string> tessaron_args;  // after "--"
    double speed = 10;                       // faketime's rate
    double timeout = 0;                      // slot-runner's --timeout, accelerated seconds; 0 none
};

struct CRASH_SESSION {
    pid_t pid = 0;         // faketime, which runs slot-runner as its child
    std::string out_file;  // its standard output: the JSON summary
    std::string err_file;
    double started = 0;  // real seconds (monotonic) at the start
};

// Starts slot-runner --json --max-runs 1 in the background, in a process
// group of its own. 0, or -1 when it could not be started.
int crash_start_session(const CRASH_SESSION_SPEC& spec, const std::string& run_dir,
                        CRASH_SESSION& session);

// Waits up to real_timeout seconds for the session to end and reaps it.
// true when it ended; its summary is then in out_file.
bool crash_wait_session(CRASH_SESSION& session, double real_timeout);

// The slot-runner process of the session (faketime's child), 0 when none.
pid_t crash_runner_pid(const CRASH_SESSION& session);

// Kills the session's process group (slot-runner and anything left in it).
void crash_kill_session_group(CRASH_SESSION& session);

// A process counts as alive while /proc/<pid>/stat exists and its state is
// neither zombie nor dead.
bool crash_process_alive(pid_t pid);

// The tessaron process running in slot_dir (its cwd), 0 when none.
pid_t crash_find_job(const std::string& slot_dir);

// SIGKILL to pid, then waits (up to 10 real seconds) until it is no longer
// alive. true when it is gone.
bool crash_kill_and_wait(pid_t pid);

// Reads the checkpoint file at path with VBOX_CHECKPOINT's reader. 0; -108
// when it cannot be opened; the reader's error otherwise.
int crash_read_checkpoint(const std::string& path, VBOX_CHECKPOINT& cp);

// What a watch reports.
struct CRASH_EVENT {
    // FINISH_REMOVAL: the VM's unregistervm, the first step of a finish
    // after which the VM is no more.
    enum KIND { NONE, SNAPSHOT_TAKE, SNAPSHOT_DELETE, CHECKPOINT_TEMP, FINISH_REMOVAL };
    KIND kind = NONE;
    pid_t command_pid = 0;  // the VBoxManage run of a snapshot event
};

// inotify on the slot (the checkpoint's temporary file being created) and on
// the home (vbox-sim's calls log growing). Only what happens after arm()
// counts.
class CRASH_WATCH {
  public:
    CRASH_WATCH() = default;
    ~CRASH_WATCH();
    CRASH_WATCH(const CRASH_WATCH&) = delete;
    CRASH_WATCH& operator=(const CRASH_WATCH&) = delete;

    // 0, or -1 when inotify cannot watch the two folders.
    int open(const std::string& slot_dir, const std::string& home_dir);
    void arm();  // forget what came before
    // Waits up to real_timeout seconds for an event of the wanted kind
    // (SNAPSHOT_TAKE stands for either snapshot kind); NONE on timeout.
    CRASH_EVENT wait(CRASH_EVENT::KIND wanted, double real_timeout);

  private:
    CRASH_EVENT scan_calls_log(CRASH_EVENT::KIND wanted);

    int fd_ = -1;
    std::string calls_log_;
    long long calls_offset_ = 0;
    std::string partial_line_;
};

// The largest elapsed time the session's CPU-time trickles carried (their
// <cpu_time> is the job's elapsed time), -1 when it sent none.
double crash_trickle_elapsed(const std::string& summary_json);

// Removes the System V segment named by the slot's init_data.xml (a client
// killed with SIGKILL leaves it behind). Nothing when there is none.
void crash_remove_segment(const std::string& slot_dir);

// Copies every plain file of from into to (made when missing).
int crash_copy_files(const std::string& from, const std::string& to);

// Monotonic real seconds.
double crash_now();
