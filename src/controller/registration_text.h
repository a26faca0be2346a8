// Readers of what VBoxManage prints when the wrapper asks whether VirtualBox
// knows the job's VM ("showvminfo --machinereadable") and its disk
// ("showhdinfo"). Pure functions of the captured text, safe on any thread.
#pragma once

#include <string>

// The output says VirtualBox has no such VM: it holds
// "VBOX_E_OBJECT_NOT_FOUND".
bool vbox_vm_info_unknown(const std::string& output);

// The output describes the VM called vm_name: it holds name="<vm_name>".
bool vbox_vm_info_names(const std::string& output, const std::string& vm_name);

// The output shows none of the texts of a missing file
// ("VBOX_E_FILE_ERROR"), an unknown medium ("VBOX_E_OBJECT_NOT_FOUND") or a
// medium whose UUID differs from the registry's ("does not match the
// value"). Whether the query itself worked is the caller's to add.
bool vbox_disk_info_known(const std::string& output);

// The UUID of the VM that uses the disk, from the "In use by VMs:" line: the
// text after the first "(UUID: " up to the next ")", or to the end of the
// output when no ")" follows. False, uuid untouched, when there is no
// "(UUID: " (no VM uses the disk).
bool vbox_disk_info_user(const std::string& output, std::string& uuid);

// "showvminfo --machinereadable" output of a VM that may still take files in
// dir with it when it is deleted: a storage slot ("<controller>-<port>-
// <device>"="<path>") holds a medium whose path lies in dir, or the VM has a
// snapshot (SnapshotName...), whose media are not listed but go with it.
bool vbox_vm_info_holds_media_in(const std::string& output, const std::string& dir);
