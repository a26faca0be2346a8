// vboxmanage::VBOX_VM: the controller that reaches VirtualBox through its
// command-line tool. Every hypervisor action is one or more VBoxManage runs
// through the command runner (VBOX_BASE::vbm_popen); it adds no field.
//
// Split by topic: vbox_vm_environment.cc (the installation: home directory,
// version, host check, extension pack, Guest Additions, bridged interface),
// vbox_vm_create*.cc and vbox_vm_registration.cc (creating, registering and
// removing the VM), vbox_vm_host_ports.cc (the ports a registered VM
// forwards), vbox_vm_run_control.cc and vbox_vm_process.cc (state, start,
// stop, pause; the VM's process), vbox_vm_snapshots.cc (checkpoints) and
// vbox_vm_throttles.cc (CPU cap, bandwidth limit, network cable, traffic
// counters).
#pragma once

#include <string>

#include "controller/vbox_base.h"
#include "process/process_tree_usage.h"
#include "process/process_watch.h"
#include "process/thread_nice.h"

namespace vboxmanage {

class VBOX_VM : public VBOX_BASE {
  public:
    VBOX_VM();
    ~VBOX_VM() override;

    // Creates, configures and registers the job's VM; stops at the first
    // failing step with its code (-178: a 64-bit guest without hardware
    // acceleration; -105: no floppy image; a free-port error).
    int create_vm() override;
    // Registers the machine file <slot>/<name>/<name>.vbox.
    int register_vm() override;
    // Removes snapshots, bandwidth group, controllers, the VM and its media
    // (with delete_media, their files too). Always 0.
    int deregister_vm(bool delete_media) override;
    // Deregisters a left-over VM that still holds this job's disk, or closes
    // the media no VM holds.
    int remove_stale_vm() override;
    // 0 registered, -161 not registered, anything else an error.
    int is_registered() override;
    // The job's disk (or its cache disk) is known to VirtualBox.
    bool is_disk_registered() override;

    // Reads the VM's state into the flags: 0, or -148 with the flags kept.
    int poll(bool log_state) override;
    // Starts the VM and waits up to 46 s for its process id: -182 on timeout.
    int start() override;
    // Save the state / power off, wait up to 300 s, then kill the process.
    int stop() override;
    int poweroff() override;
    int pause() override;
    int resume() override;
    // Checkpoint: pause, snapshot "velto_<elapsed>", resume, delete the
    // older snapshots. No-ops with disable_automatic_checkpoints.
    int take_snapshot(double elapsed_seconds) override;
    int delete_stale_snapshots(bool delete_all) override;
    int restore_snapshot() override;
    // Called after each periodic status report.
    void report_status_details() override;
    // 0 with vm_pid read from VBox.log; -161 when it shows none.
    int vm_process_id() override;
    // The VM process's raw wait status, without blocking; 0 when none.
    int vm_exit_code(uint32_t& code) override;
    // CPU seconds of the VM's process tree, never decreasing.
    double vm_cpu_time() override;
    // Nice 10 / 0 for the VM process.
    void lower_vm_priority() override;
    void reset_vm_priority() override;

    // Finds VirtualBox's per-user directory (VBOX_USER_HOME, else
    // $HOME/.VirtualBox; under a sandbox, or without HOME, the project
    // directory's "../virtualbox", created and exported as VBOX_USER_HOME),
    // reads the version and looks up the Guest Additions image. 0, or the
    // version query's error.
    int initialize() override;
    // Runs "list hostinfo": true when the command succeeded and the host
    // answered properly; otherwise false, with the reason in message.
    bool check_system_ready(std::string& message) override;
    // The extension pack with the remote desktop module is installed.
    bool has_extension_pack() override;
    // From "showvminfo --machinereadable": its forwarding rules and vrde keys.
    int read_host_ports(int& web_port, int& desktop_port) override;
    // 0 with a non-empty path; -161 when the output shows none (as a failed
    // command's usually does); the command's error when it failed but still
    // named a path.
    int find_guest_additions(std::string& path) override;
    // The first interface "list bridgedifs" shows; results as for
    // find_guest_additions.
    int find_default_interface(std::string& name) override;

    // Sums of the VM's network counters. 0; on a failed query its code, with
    // bytes left as it was.
    int network_bytes_sent(double& bytes) override;
    int network_bytes_received(double& bytes) override;
    // Connects or disconnects the network cable. network_suspended follows
    // the request whatever the command's outcome.
    int set_network_access(bool enabled) override;
    // The CPU execution cap in percent.
    int set_cpu_usage(int percent) override;
    // The network bandwidth limit; 0 means no limit.
    int set_network_usage(int kilobytes_per_second) override;

    // Reads "VBoxManage -q --version" into text as
    // "VirtualBox VboxManage Interface (Version: <output>)", the output with
    // every CR and LF removed. 0, or the command's error with text untouched.
    int read_virtualbox_version(std::string& text);

  private:
    // Follows the VM's process tree from one CPU-time reading to the next
    // without reading every process on the host.
    PROCESS_TREE_USAGE tree_usage;
    PROCESS_WATCH vm_process_watch;  // the poll's check that vm_pid still runs
    // The VM process's threads while their priority is lowered.
    THREAD_NICE vm_threads;
};

}  // namespace vboxmanage
