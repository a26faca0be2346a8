// The steps of VM creation that live in files of their own (storage, port
// forwarding, remote desktop), for vbox_vm_create.cc, which runs them in
// order. Each returns 0 or the code that ends create_vm.
#pragma once

#include <string>

#include "controller/vbm_command.h"
#include "controller/vbox_vm.h"

namespace vboxmanage {
namespace creation {

// subcommand, " \"", the VM identifier, "\" ": the start of every command
// that addresses the VM.
VBM_COMMAND machine_head(const char* subcommand, const std::string& vm_identifier);

// Appends "\"<slot_dir>/<file>\" ": a medium in the slot directory.
VBM_COMMAND& media_path(VBM_COMMAND& cmd, const std::string& slot_dir, const std::string& file);

// Runs cmd with the error logged and failures retried, as every aborting
// step of creation does; its result.
int run_step(const VBM_COMMAND& cmd, const char* item);

// The hard-disk controller, the floppy controller, the media and the floppy
// channel (floppy image created here): a command's code, or -105 when the
// floppy image cannot be made.
int add_storage(VBOX_VM& vm, const std::string& slot_dir);

// The NAT rules of the job, with the job's pf_guest_port rule last (its
// host port a free one when the job names none): a command's code or the
// free-port error.
int add_port_forwards(VBOX_VM& vm);

// The remote desktop server on a free loopback-only port, when the
// extension pack is installed: a command's code or the free-port error.
int enable_remote_desktop(VBOX_VM& vm);

}  // namespace creation
}  // namespace vboxmanage
