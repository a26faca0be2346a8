// The start-up sequence and the final removal: the controller operations
// the driver calls once, at the start and at the end of a job.
#include <string>

#include "controller/vbox_base.h"
#include "lib/fs/file_info.h"
#include "lib/log/log_msg.h"
#include "lib/text/error_codes.h"
#include "lib/util/clock.h"
#include "runtime/runtime_status.h"

namespace {

// What run gives the driver for a registration-only call (-108).
constexpr int RUN_REGISTERED_ONLY = ERR_FOPEN;

}  // namespace

int VBOX_BASE::run(bool restore) {
    int retval = is_registered();
    // A failed query counts as registered: creating over a VM VirtualBox
    // still knows would fail anyway, and with a clearer error.
    if (retval == ERR_NOT_FOUND) {
        if (has_machine_configuration()) {
            retval = register_vm();
            if (retval) return retval;
        } else {
            // A VM of an earlier run may still hold the job's disk.
            if (is_disk_registered()) {
                retval = remove_stale_vm();
                if (retval) return retval;
            }
            retval = create_vm();
            if (retval) return retval;
        }
    }
    if (register_only) return RUN_REGISTERED_ONLY;

    vm_identifier = vm_base_name;
    poll(false);
    // A VM left running by a wrapper that died cannot be restored or started.
    if (online && poweroff()) return ERR_NOT_EXITED;
    if (restore) {
        retval = restore_snapshot();
        // A VM made anew has no snapshot to go back to: the job starts over
        // from its disk, which loses time but not the job.
        if (retval == VBM_FAILED_WITHOUT_CODE) {
            log_msg("No snapshot was restored; the VM starts from its disk.");
        } else if (retval) {
            return retval;
        }
    }

    RUNTIME_STATUS status;
    get_runtime_status(status);
    if (status.no_heartbeat || status.quit_request) return VBOX_RUN_CLIENT_GONE;
    return start();
}

void VBOX_BASE::cleanup() {
    // The flags may be older than the VM's start (a start that never named
    // its process fails before any poll): a running VM left here would keep
    // its session, refuse the deregistration and outlive the job.
    poll(false);
    poweroff();
    deregister_vm(true);
    // Let VirtualBox's service finish with the files before the client
    // removes the slot.
    sleep_seconds(5);
}

bool VBOX_BASE::has_machine_configuration() {
    std::string dir;
    slot_directory(dir);
    std::string file = dir + "/" + vm_base_name + "/" + vm_base_name + ".vbox";
    return file_exists(file.c_str());
}
