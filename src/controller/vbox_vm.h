// vboxmanage::VBOX_VM: the controller that reaches VirtualBox through its
// command-line tool. Every hypervisor action is one or more VBoxManage runs
// through the command runner (VBOX_BASE::vbm_popen); it adds no field.
//
// Split by topic: vbox_vm_environment.cc (the installation: home directory,
// version, host check, extension pack, Guest Additions, bridged interface)
// and vbox_vm_throttles.cc (CPU cap, bandwidth limit, network cable, traffic
// counters). The VM lifecycle (creation, registration, run control,
// snapshots, process and log access) is not built yet; until it is, this
// class stays abstract.
#pragma once

#include <string>

#include "controller/vbox_base.h"

namespace vboxmanage {

class VBOX_VM : public VBOX_BASE {
  public:
    VBOX_VM();
    ~VBOX_VM() override;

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
};

}  // namespace vboxmanage
