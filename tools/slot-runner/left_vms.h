// The VMs a killed job may have left running. The job's VM process leads a
// session of its own, so killing the job's process group does not reach it;
// left alone it would go on using a CPU with nobody watching it.
#pragma once

#include <string>
#include <vector>

// The VMs whose machine folder lies in the slot: every subfolder NAME that
// holds NAME/NAME.vbox, by name, sorted.
std::vector<std::string> vms_in_slot(const std::string& slot_dir);

// The VM processes vbox-sim's calls log (vbox-sim-calls.log in home) names
// for a settings file inside the slot and that still run: their command
// line names VBoxHeadless and they are not zombies.
std::vector<int> vm_processes_of_slot(const std::string& home, const std::string& slot_dir);

// The VirtualBox home the job's tools use: $VBOX_USER_HOME, else
// $HOME/.VirtualBox ("" when neither is set).
std::string virtualbox_home();

// Powers off, with "VBoxManage controlvm NAME poweroff", every VM of the
// slot, as any client can with VirtualBox; then kills what the calls log
// still shows running for the slot. Says on stderr what it did.
void power_off_left_vms(const std::string& slot_dir);
