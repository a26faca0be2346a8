// The start-up's later stages and the pieces of them that work without the
// runtime or a VM, so that they can be checked on their own.
#pragma once

#include <string>
#include <vector>

#include "controller/vbox_base.h"
#include "driver/command_line.h"
#include "driver/run_state.h"
#include "runtime/app_init_data.h"

// The job file, shared/, the names of the VM and its media, the checkpoint.
// 0 to go on; DRIVER_DURATION_USED_UP_STATUS when the checkpoint shows the
// job's duration used up. Ends the process when the job file cannot be read.
int start_up_job(DRIVER_STATE& state);

// Logs, one line each, the problems the job check finds in the slot's job
// file and media; the job goes on as its reader takes it.
void log_job_check(const DRIVER_OPTIONS& options);

// Starts the VM, waits for it to come online and hands it the init data.
// 0 once it is online (or a temporary exit could not be written); every
// other ending ends the process.
int start_up_vm(DRIVER_STATE& state);

// Creates shared/ when it is missing; logs when it cannot, or when the name
// is taken by something that is not a directory (a link to one included).
void prepare_shared_directory();

// Copies each slot file named into shared/ unless something is already at
// its place there. Unsafe names are refused; the copy never follows a link
// below shared/, so a link the guest planted is never written through.
void copy_files_to_shared(const std::vector<std::string>& names);

// Names the VM (from the result name, or velto_standalone), its description
// and its media, and sets the CPU count and the window flag.
void name_vm_and_media(VBOX_BASE& vm, const APP_INIT_DATA& init_data, const DRIVER_OPTIONS& options,
                       bool standalone);

// Reads vbox_checkpoint.xml (a missing one gives zeros) into the state's
// times and the VM's two host ports.
void restore_from_checkpoint(DRIVER_STATE& state);
