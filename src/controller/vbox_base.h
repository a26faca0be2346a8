// VBOX_BASE: the one object through which the wrapper knows and drives its VM.
// It is the job description too (it derives from VBOX_JOB, so vbox_job.xml is
// parsed straight into it), holds the names of the VM and its media, what was
// learnt about the VirtualBox installation, and the VM's last seen state.
//
// Its virtual operations keep the order below. Those that do not depend on how
// the hypervisor is reached are implemented here (the start-up sequence, logs
// and diagnosis, the floppy channel); every hypervisor action is pure here and
// implemented by vboxmanage::VBOX_VM (vbox_vm.h) through VBoxManage runs.
//
// Used by the main thread only; no field is shared with the runtime's timer
// thread. Results: 0, a negative framework code (lib/text/error_codes.h), a
// hypervisor code read from VBoxManage's text, or -1000 (run: the client quit
// or went away before the VM was started).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controller/vbm_command.h"
#include "controller/vbm_result.h"
#include "floppy/floppy_io.h"
#include "job/vbox_job.h"

// run(): the client is gone or asked to quit before the VM was started.
constexpr int VBOX_RUN_CLIENT_GONE = -1000;

// Time stamp of a VBox.log line, "HH:MM:SS.ffffff".
struct GUEST_LOG_TIME {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int fraction = 0;
};

inline bool same_guest_log_time(const GUEST_LOG_TIME& a, const GUEST_LOG_TIME& b) {
    return a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds &&
           a.fraction == b.fraction;
}

// What a poll's read of VBox.log left behind, so that a log that has not
// changed since is not read again.
struct VM_LOG_READ {
    bool valid = false;
    int pid = 0;                         // vm_pid at the read
    GUEST_LOG_TIME relayed_to;           // last_guest_log_time after it
    bool tail_refreshed = false;         // vm_log_tail holds the log's tail
    unsigned long long copies_made = 0;  // the copier's count after the read
};

class VBOX_BASE : public VBOX_JOB {
  public:
    std::string virtualbox_home;      // VirtualBox's per-user directory; VBoxSVC.log lies in it
    std::string guest_additions_iso;  // full path reported by VirtualBox, may be empty
    std::string version_text;         // "VirtualBox VboxManage Interface (Version: <v>)"
    std::unique_ptr<FloppyIONS::FloppyIO> floppy;  // the floppy channel, when enabled
    std::string vm_log_tail;             // last 8192 bytes of VBox.log, refreshed while online
    GUEST_LOG_TIME last_guest_log_time;  // newest guest log line already reported
    int guest_log_pid = 0;               // the VM process last_guest_log_time belongs to
    std::string vm_base_name;            // name the VM is created and registered under
    std::string vm_description;          // the VM's description
    std::string vm_identifier;           // what commands address the VM by: the name, or a UUID
    std::string vm_cpu_count;            // processor count as decimal text
    std::string image_file_name;         // disk image in the slot directory
    std::string iso_file_name;           // contextualization ISO image
    std::string cache_disk_file_name;    // cache disk image
    std::string floppy_file_name;        // floppy image
    double reported_cpu_time = 0;        // largest CPU time vm_cpu_time returned
    bool suspended = false;              // the wrapper has paused the VM
    bool network_suspended = false;      // the cable was disconnected by set_network_access
    bool online = false;                 // last poll: a running-family state
    bool saving = false;                 // last poll: saving its state
    bool restoring = false;              // last poll: restoring its state
    bool crashed = false;                // last poll: aborted or guru meditation
    bool register_only = false;          // run stops once the VM is registered
    int remote_desktop_port = 0;         // host port of the remote desktop server
    bool headless = true;                // start without a window
    int vm_pid = 0;                      // VM front-end process id from VBox.log; 0 = unknown
    // What the last poll took from VBox.log, so an untouched log is not read again.
    VM_LOG_READ vm_log_read;

    VBOX_BASE();
    ~VBOX_BASE() override;
    VBOX_BASE(const VBOX_BASE&) = delete;
    VBOX_BASE& operator=(const VBOX_BASE&) = delete;

    virtual int initialize() = 0;
    virtual int create_vm() = 0;
    virtual int register_vm() = 0;
    virtual int deregister_vm(bool delete_media) = 0;
    virtual int remove_stale_vm() = 0;
    virtual int poll(bool log_state) = 0;
    virtual int start() = 0;
    virtual int stop() = 0;
    virtual int poweroff() = 0;
    virtual int pause() = 0;
    virtual int resume() = 0;
    virtual int take_snapshot(double elapsed_seconds) = 0;
    virtual int delete_stale_snapshots(bool delete_all) = 0;
    virtual int restore_snapshot() = 0;
    // The start-up sequence: registers or creates the VM, powers off one found
    // running (-149 when that fails), restores the current snapshot when
    // restore is set, and starts it. -108 with register_only once registered;
    // -1000 when the client is gone or asked to quit before the start.
    virtual int run(bool restore);
    // For run: removes the VM a creation cut short left (registered, or a
    // machine file it registers first). 0, or register_vm's error.
    int remove_half_made_vm(int registration);
    // Final removal: power off, deregister with the media, wait 5 seconds.
    virtual void cleanup();
    // Writes the service, VM and trace logs' tails (with include_logs) and a
    // non-zero VM exit code straight to standard error.
    virtual void report_hypervisor_logs(bool include_logs);
    virtual void report_status_details() = 0;
    // Logs the VM log's "Guest Log:" lines newer than last_guest_log_time.
    virtual void report_guest_log();
    // What a poll reads of VBox.log, with one copy and one read: the guest's
    // lines are relayed (report_guest_log) and, when refresh_tail, vm_log_tail
    // becomes the log's last 8192 bytes (read_vm_log's tail of that size).
    // A log that cannot be read leaves vm_log_tail as it was.
    void refresh_vm_log(bool refresh_tail);
    // Logs the "Guest Log:" lines of a tail newer than last_guest_log_time,
    // only once vm_pid names the VM process this wrapper started; a new
    // process starts the stamp afresh.
    void relay_guest_lines(const std::string& tail);
    virtual int is_registered() = 0;
    virtual bool check_system_ready(std::string& message) = 0;
    // The VM's machine file <slot>/<name>/<name>.vbox exists.
    virtual bool has_machine_configuration();
    virtual bool is_disk_registered() = 0;
    virtual bool has_extension_pack() = 0;
    // The host ports the registered VM forwards: the web application's (its
    // rule into pf_guest_port) and the remote desktop server's; 0 for one it
    // has not. 0, or the query's error with both left alone.
    virtual int read_host_ports(int& web_port, int& desktop_port) = 0;
    // Failure codes found in vm_log_tail.
    virtual bool log_shows_vm_extensions_disabled();
    virtual bool log_shows_vm_extensions_in_use();
    virtual bool log_shows_vm_extensions_unsupported();
    virtual bool log_shows_powerup_failure();
    virtual bool log_shows_host_out_of_memory();
    virtual bool log_shows_guest_out_of_memory();
    // Whether the version VBoxManage reported is strictly newer than
    // major.minor.release. False when version_text does not start with three
    // numbers, so the older command forms are used.
    virtual bool virtualbox_version_newer_than(int major, int minor, int release);
    virtual int find_guest_additions(std::string& path) = 0;
    // The current working directory, which is the slot directory; false when
    // it cannot be read.
    virtual bool slot_directory(std::string& dir);
    virtual int find_default_interface(std::string& name) = 0;
    virtual int network_bytes_sent(double& bytes) = 0;
    virtual int network_bytes_received(double& bytes) = 0;
    virtual int vm_process_id() = 0;
    virtual int vm_exit_code(uint32_t& code) = 0;
    virtual double vm_cpu_time() = 0;
    // Copy VBoxSVC.log / VBox.log into the slot and read the copy (whole, or
    // its tail of max_bytes trimmed to whole lines); 0, text untouched when
    // there is no copy. The trace log is read in place: -161 when missing.
    virtual int read_service_log(std::string& text, bool tail, uint32_t max_bytes);
    virtual int read_vm_log(std::string& text, bool tail, uint32_t max_bytes);
    virtual int read_trace_log(std::string& text, bool tail, uint32_t max_bytes);
    virtual int set_network_access(bool enabled) = 0;
    virtual int set_cpu_usage(int percent) = 0;
    virtual int set_network_usage(int kilobytes_per_second) = 0;
    // Receives from the floppy channel into data: 0; 1 (data untouched) when
    // the job has no floppy channel.
    virtual int read_floppy(std::string& data);
    // Sends data on the floppy channel: 0; 1 (nothing sent) when the job has
    // no floppy channel.
    virtual int write_floppy(const std::string& data);
    virtual void lower_vm_priority() = 0;
    virtual void reset_vm_priority() = 0;
    // Nothing to launch on this platform: -148.
    virtual int launch_service();
    // Starts the VM front-end directly as a child (no caller uses it): 0 with
    // vm_pid set, or -147 when the fork fails.
    virtual int launch_vm_process();

    // The command runner (vbm_popen.cc). Runs VBoxManage with the command's
    // arguments, standard error joined to standard output into `output`, and
    // returns the result code read from the text (vbm_result.h). Retries the
    // session-lock and communication codes always, other failures only with
    // retry_failures; at most 6 attempts. With log_trace every attempt goes to
    // vbox_trace.txt and vbox_replay.txt; with log_error a final failure is
    // logged once, with item, the command line and the output (plus notes).
    // Blocks until the tool exits, at most VBOXMANAGE_TIME_LIMIT per attempt;
    // a run stopped at the limit is -182 and is not tried again. With
    // VBM_EXIT_STATUS::COUNTS a run that prints no code but exits with a
    // status other than 0 fails too (VBM_FAILED_WITHOUT_CODE).
    static int vbm_popen(const VBM_COMMAND& command, std::string& output, const char* item,
                         bool log_error = true, bool retry_failures = true, bool log_trace = true,
                         VBM_EXIT_STATUS exit_status = VBM_EXIT_STATUS::IGNORED);
    // One run: no retries, no trace, no report. -108 when the tool cannot be
    // started (logged).
    static int vbm_popen_raw(const VBM_COMMAND& command, std::string& output,
                             VBM_EXIT_STATUS exit_status = VBM_EXIT_STATUS::IGNORED);
    // Appends the command line to vbox_replay.txt and a record of the attempt
    // to vbox_trace.txt, in the slot directory. Write errors are ignored.
    static void write_trace_entry(const std::string& command_line, const std::string& output,
                                  int result);
};
