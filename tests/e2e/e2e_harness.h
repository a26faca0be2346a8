// End-to-end runs of the real tessaron: a job folder made by the test, run in
// a slot of its own by slot-runner, against vbox-sim in a VBOX_USER_HOME of
// its own, so every case may run beside the others. Waits the design asks for
// (the random first checkpoint offset, heartbeat loss, the online timeout,
// command retries) are shortened by running the whole process tree under
// faketime's time acceleration.
#pragma once

#include <string>
#include <vector>

#include "support/temp_dir_test.h"

// Whether tessaron and the tests are built with AddressSanitizer. Its
// allocator ends the process on memory it cannot get instead of throwing,
// and its shadow memory needs far more address space than a small limit
// leaves: a case that runs tessaron under such a limit cannot run there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool E2E_ADDRESS_SANITIZER = true;
#else
constexpr bool E2E_ADDRESS_SANITIZER = false;
#endif

// One run of the job, from slot-runner's JSON summary.
struct E2E_RUN {
    bool exited = false;  // ended by exit (not by a signal)
    int exit_status = -1;
    int signal = 0;
    bool timed_out = false;
    bool finish_called = false;   // velto_finish_called was written
    std::string finish_text;      // its contents
    bool temporary_exit = false;  // velto_temporary_exit was written
    std::string temporary_exit_text;
    int status_messages = 0;
    double current_cpu_time = -1;  // -1: never reported
    double checkpoint_cpu_time = -1;
    double fraction_done = -1;
    int other_pid = 0;
    double bytes_sent = 0;
    double bytes_received = 0;
};

struct E2E_TRICKLE {
    int run = 0;
    std::string text;  // the collected trickle_up.xml
};

struct E2E_UPLOAD {
    int run = 0;
    std::string name;
    int status = 0;
    std::string collected_text;  // the collected copy's contents, empty when none
};

struct E2E_SESSION {
    int runner_status = -1;  // slot-runner's own exit status
    std::string json;        // its whole output
    std::vector<E2E_RUN> runs;
    std::vector<E2E_TRICKLE> trickles;
    std::vector<E2E_UPLOAD> uploads;
    std::vector<std::string> announcements;
};

class E2eTest : public TempDirTest {
  protected:
    void SetUp() override;
    void TearDown() override;  // powers off and removes any VM still running in the home

    // The job folder (copied into the slot by slot-runner): vbox_job.xml,
    // a stand-in disk image vm_image.vdi, and the guest script.
    void write_job(const std::string& job_xml, const std::string& guest_script = "");
    void write_job_file(const std::string& name, const std::string& content);
    void set_faults(const std::string& rules);       // vbox-sim's faults file in the home
    void set_scenario(const std::string& scenario);  // slot-runner's scenario

    // Runs slot-runner --json on the job with the runner's extra options
    // (e.g. {"--checkpoint-period", "5"}) and tessaron's arguments (after
    // "--"). speed > 1 runs the whole tree under faketime at that rate;
    // timeout is in the tree's (accelerated) seconds. Restarts after a
    // temporary exit happen when the scenario asks for them.
    E2E_SESSION run_job(const std::vector<std::string>& runner_args = {},
                        const std::vector<std::string>& tessaron_args = {}, double speed = 1,
                        double timeout = 120);

    // The slot's stderr.txt (tessaron's log), with stderr.txt.old before it.
    std::string tessaron_log() const;
    // Lines of the log with their "date time (pid): " prefix removed.
    std::vector<std::string> log_messages() const;
    bool log_has(const std::string& message) const;  // a whole message line
    int log_count(const std::string& message) const;

    // vbox-sim's view of the home.
    std::vector<std::string> registered_vms() const;          // names, VBoxManage list vms
    std::string vm_state(const std::string& vm_name) const;   // VMState of showvminfo, "" if none
    std::vector<std::string> registered_disks() const;        // paths of registered hard disks
    std::vector<std::vector<std::string>> sim_calls() const;  // argv[1..] of each VBoxManage call
    int vm_processes_alive() const;  // VBoxHeadless processes of this home still running

    // false: run_job takes the slot as an earlier run left it, as a client
    // restarting a job after a crash does, instead of copying the job in.
    bool copy_job_into_slot = true;

    std::string slot_dir;     // dir/slot
    std::string home_dir;     // dir/home (VBOX_USER_HOME)
    std::string job_dir;      // dir/job
    std::string collect_dir;  // dir/collected
};

// Small readers the scenarios share.
std::string e2e_file_text(const std::string& path);           // "" when it cannot be read
bool e2e_path_exists(const std::string& path);                // lstat: a link counts
std::vector<std::string> e2e_lines(const std::string& text);  // without their line ends
// The text of the first <tag>...</tag> in text ("" when missing), and the
// number it holds (-1 when missing).
std::string e2e_element_text(const std::string& text, const std::string& tag);
double e2e_element_value(const std::string& text, const std::string& tag);

// The environment for a child run on the stand-ins: ours, with vbox-sim's
// folder first on PATH, VBOX_USER_HOME set to `home`, and ASAN_OPTIONS told
// that faketime is preloaded before a sanitizer's runtime on purpose (it
// refuses to start otherwise). Built before a fork, since the child of a
// process with threads must not allocate.
std::vector<std::string> e2e_child_environment(const std::string& home);

// The pointers execve wants, null-terminated, into `strings` (kept alive).
std::vector<char*> e2e_pointers(std::vector<std::string>& strings);

// Starts argv (searched on PATH as this process has it) with the stand-ins'
// environment for `home` (e2e_child_environment), in `dir`, in a process
// group of its own so that it and its children can be killed together,
// standard input from /dev/null and its output into out_file and err_file.
// Its pid, or -1 when it cannot be forked.
pid_t e2e_start_in_group(const std::string& dir, std::vector<std::string> argv,
                         const std::string& home, const std::string& out_file,
                         const std::string& err_file);

// The VM name tessaron gives a job run with a client: "velto_" and 16 hex
// digits of MD5 of the result name (slot-runner's --result-name, default
// taken from its options).
std::string e2e_vm_name(const std::string& result_name);
