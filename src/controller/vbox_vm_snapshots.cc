// Checkpoints as VirtualBox snapshots. Only the newest snapshot is kept:
// after each new one the older ones are deleted, by UUID, since two
// checkpoints in the same second share a name.
#include <string>
#include <vector>

#include "controller/snapshot_list.h"
#include "controller/vbox_vm.h"
#include "lib/log/log_msg.h"

namespace vboxmanage {

namespace {

// "snapshot \"<id>\" ": the start of every snapshot command.
VBM_COMMAND snapshot_command(const std::string& vm_identifier) {
    VBM_COMMAND cmd("snapshot \"");
    cmd.value(vm_identifier).text("\" ");
    return cmd;
}

}  // namespace

int VBOX_VM::take_snapshot(double elapsed_seconds) {
    if (disable_automatic_checkpoints) return 0;
    log_msg("Creating new snapshot for VM.");

    // A snapshot of a paused VM holds a consistent guest; a failed pause is
    // no reason not to try.
    pause();

    VBM_COMMAND cmd = snapshot_command(vm_identifier);
    // Cut, not rounded: the name says how far the job had come.
    cmd.text("take velto_").number(static_cast<int>(elapsed_seconds));
    std::string output;
    // A snapshot that was not taken must never be recorded as a checkpoint,
    // also when VirtualBox says so without a code.
    int retval =
        vbm_popen(cmd, output, "create new snapshot", true, true, true, VBM_EXIT_STATUS::COUNTS);
    // The VM stays paused; the monitoring loop resumes it.
    if (retval) return retval;

    resume();
    poll(false);

    retval = delete_stale_snapshots(false);
    if (retval) return retval;

    log_msg("Checkpoint completed.");
    return 0;
}

int VBOX_VM::delete_stale_snapshots(bool delete_all) {
    // With delete_all the VM is on its way out; its failures are not news.
    bool log_error = !delete_all;

    VBM_COMMAND list = snapshot_command(vm_identifier);
    list.text("list ");
    std::string output;
    // Not by its exit status: the list of a VM without snapshots ends with 1
    // and says so in its text.
    int retval = vbm_popen(list, output, "enumerate snapshot(s)", log_error, false);
    if (retval) return retval;

    for (const std::string& uuid : stale_snapshot_uuids(output, delete_all)) {
        log_msg("Deleting stale snapshot.");
        VBM_COMMAND cmd = snapshot_command(vm_identifier);
        cmd.text("delete \"").value(uuid).text("\" ");
        std::string delete_output;
        retval = vbm_popen(cmd, delete_output, "delete stale snapshot", log_error, false);
        // Older snapshots stay; the next checkpoint takes them with it.
        if (retval) return retval;
    }
    return 0;
}

int VBOX_VM::restore_snapshot() {
    if (disable_automatic_checkpoints) return 0;
    log_msg("Restore from previously saved snapshot.");

    VBM_COMMAND cmd = snapshot_command(vm_identifier);
    cmd.text("restorecurrent ");
    std::string output;
    // "does not have any snapshots" has no code: the job would go on from a
    // state that is not its checkpoint's.
    int retval = vbm_popen(cmd, output, "restore current snapshot", true, false, true,
                           VBM_EXIT_STATUS::COUNTS);
    if (retval) return retval;

    log_msg("Restore completed.");
    return 0;
}

}  // namespace vboxmanage
