// Whether VirtualBox knows the job's VM and disk, registering a machine file
// VirtualBox forgot, and removing a VM with its media: a left-over one that
// holds this job's disk, or the job's own when the job ends.
#include <string>

#include "controller/registration_text.h"
#include "controller/vbox_vm.h"
#include "controller/vbox_vm_create.h"
#include "controller/vm_state.h"
#include "lib/fs/file_info.h"
#include "lib/log/log_msg.h"
#include "lib/text/error_codes.h"
#include "lib/util/clock.h"
#include "runtime/init_data_store.h"

namespace vboxmanage {

namespace {

using creation::machine_head;
using creation::media_path;

int slot_number() {
    APP_INIT_DATA aid;
    get_init_data(aid);
    return aid.slot;
}

std::string slot_dir_of(VBOX_VM& vm) {
    std::string dir;
    vm.slot_directory(dir);
    return dir;
}

VBM_COMMAND showhdinfo(const std::string& slot_dir, const std::string& file) {
    VBM_COMMAND cmd("showhdinfo ");
    media_path(cmd, slot_dir, file);
    return cmd;
}

// VirtualBox knows the disk: the query worked and shows none of the texts
// of an unknown or mismatching medium.
bool disk_known(const std::string& slot_dir, const std::string& file) {
    std::string output;
    int retval =
        VBOX_BASE::vbm_popen(showhdinfo(slot_dir, file), output, "hdd registration", false, false);
    return retval == 0 && vbox_disk_info_known(output);
}

// closemedium <kind> "<slot>/<file>" [--delete]; errors do not matter.
void close_medium(const char* kind, const std::string& slot_dir, const std::string& file,
                  bool delete_file, const char* item, bool retry_failures) {
    VBM_COMMAND cmd("closemedium ");
    cmd.text(kind).text(" ");
    media_path(cmd, slot_dir, file);
    if (delete_file) cmd.text("--delete ");
    std::string output;
    VBOX_BASE::vbm_popen(cmd, output, item, false, retry_failures);
}

// Runs cmd with its result dropped: removal goes on whatever fails.
void run_ignored(const VBM_COMMAND& cmd, const char* item) {
    std::string output;
    VBOX_BASE::vbm_popen(cmd, output, item, false, false);
}

// How long a VM that is being removed may take to lose its process.
constexpr double POWER_DOWN_WAIT_SECONDS = 60;
constexpr double POWER_DOWN_POLL_SECONDS = 0.5;

// The VM's settings and state as "showvminfo --machinereadable" prints
// them; false when the query failed.
bool read_vm_info(const std::string& vm_id, std::string& info) {
    VBM_COMMAND cmd = machine_head("showvminfo", vm_id);
    cmd.text("--machinereadable ");
    return VBOX_BASE::vbm_popen(cmd, info, "VM state", false, false) == 0;
}

std::string vm_state_of(const std::string& vm_id) {
    std::string info, state;
    if (read_vm_info(vm_id, info)) vm_state_from_info(info, state);
    return state;
}

// A state in which the VM still has a process, which holds its media.
bool has_vm_process(const std::string& state) {
    return flags_for_vm_state(state).online || state == "gurumeditation";
}

// VirtualBox changes no storage of a VM that runs or keeps a saved state
// ("The machine is not mutable"), and deleting such a VM deletes the disks
// still attached: a VM left running, paused, stuck or saved is powered off
// and its saved state discarded first.
void make_storage_mutable(const std::string& vm_id) {
    std::string state = vm_state_of(vm_id);
    double deadline = now_seconds() + POWER_DOWN_WAIT_SECONDS;
    bool logged = false;
    while (has_vm_process(state) && now_seconds() < deadline) {
        // The passing states (saving, starting, ...) refuse a power-off:
        // they are waited out.
        if (state == "running" || state == "paused" || state == "gurumeditation") {
            if (!logged)
                log_msg("Powering off VM before removing it. (state = '%s')", state.c_str());
            logged = true;
            run_ignored(machine_head("controlvm", vm_id).text("poweroff"), "poweroff VM");
        }
        state = vm_state_of(vm_id);
        if (has_vm_process(state)) sleep_seconds(POWER_DOWN_POLL_SECONDS);
    }
    if (state == "saved" || state == "aborted-saved") {
        log_msg("Discarding saved state of VM. (state = '%s')", state.c_str());
        run_ignored(machine_head("discardstate", vm_id), "discard saved state");
    }
}

// A VM whose settings cannot be read counts as still holding the files.
bool holds_slot_media(const std::string& vm_id, const std::string& slot_dir) {
    std::string info;
    if (!read_vm_info(vm_id, info)) return true;
    return vbox_vm_info_holds_media_in(info, slot_dir);
}

}  // namespace

int VBOX_VM::is_registered() {
    VBM_COMMAND cmd("showvminfo \"");
    cmd.value(vm_base_name).text("\" --machinereadable ");
    std::string output;
    int retval = vbm_popen(cmd, output, "registration detection", false, false);
    // The usual answer on a fresh slot: not worth a log line.
    if (vbox_vm_info_unknown(output)) return ERR_NOT_FOUND;
    if (retval == 0 && vbox_vm_info_names(output, vm_base_name)) return 0;
    log_msg("Error in registration for VM: %d\nArguments:\n%s\nOutput:\n%s", retval,
            cmd.line().c_str(), output.c_str());
    return retval;
}

bool VBOX_VM::is_disk_registered() {
    std::string slot_dir = slot_dir_of(*this);
    if (disk_known(slot_dir, image_file_name)) return true;
    if (enable_isocontextualization && enable_cache_disk) {
        return disk_known(slot_dir, cache_disk_file_name);
    }
    return false;
}

int VBOX_VM::register_vm() {
    log_msg("Register VM. (%s, slot#%d)", vm_base_name.c_str(), slot_number());
    vm_identifier = vm_base_name;
    VBM_COMMAND cmd("registervm \"");
    cmd.value(slot_dir_of(*this)).text("/").value(vm_identifier).text("/");
    cmd.value(vm_identifier).text(".vbox\" ");
    std::string output;
    return vbm_popen(cmd, output, "register", true, true);
}

int VBOX_VM::remove_stale_vm() {
    std::string slot_dir = slot_dir_of(*this);
    std::string output;
    std::string uuid;
    bool cache_layout = enable_isocontextualization && enable_cache_disk;
    // A contextualization job with a cache disk has no image in the slot: no
    // VM can hold it, and asking VirtualBox about it only fails.
    if (!cache_layout || file_exists((slot_dir + "/" + image_file_name).c_str())) {
        int retval =
            vbm_popen(showhdinfo(slot_dir, image_file_name), output, "get HDD info", true, true);
        if (retval) return retval;
        if (vbox_disk_info_user(output, uuid)) {
            vm_identifier = uuid;
            return deregister_vm(false);
        }
    }

    if (cache_layout) {
        int retval = vbm_popen(showhdinfo(slot_dir, cache_disk_file_name), output, "get HDD info",
                               true, true);
        if (retval) return retval;
        if (!vbox_disk_info_user(output, uuid)) return 0;
        vm_identifier = uuid;
        return deregister_vm(false);
    }

    // No VM holds the media: VirtualBox only remembers them.
    close_medium("disk", slot_dir, image_file_name, false, "remove virtual disk", false);
    if (enable_floppyio) {
        close_medium("floppy", slot_dir, floppy_file_name, false, "remove virtual floppy disk",
                     false);
    }
    if (enable_isocontextualization) {
        close_medium("dvd", slot_dir, iso_file_name, false, "remove virtual ISO 9660 disk", true);
        if (enable_cache_disk) {
            close_medium("disk", slot_dir, cache_disk_file_name, false, "remove virtual cache disk",
                         true);
        }
    }
    return 0;
}

int VBOX_VM::deregister_vm(bool delete_media) {
    log_msg("Deregistering VM. (%s, slot#%d)", vm_identifier.c_str(), slot_number());
    std::string slot_dir = slot_dir_of(*this);

    // Snapshots and storage can only change once the VM is down and
    // without a saved state.
    make_storage_mutable(vm_identifier);

    // Snapshots hold differencing images of the disks: they go first, the
    // current one included.
    delete_stale_snapshots(true);

    if (virtualbox_version_newer_than(4, 2, 0)) {
        log_msg("Removing network bandwidth throttle group from VM.");
        // VirtualBox refuses to remove a group an adapter is still in.
        VBM_COMMAND member = machine_head("modifyvm", vm_identifier);
        member.text("--nicbandwidthgroup1 none ");
        run_ignored(member, "network throttle group (detach)");
        VBM_COMMAND group = machine_head("bandwidthctl", vm_identifier);
        group.text("remove \"").value(vm_identifier).text("_net\" ");
        run_ignored(group, "network throttle group (remove)");
    }

    // Detaching the controllers first keeps "unregistervm --delete" from
    // deleting the job's disk with the VM.
    log_msg("Removing storage controller(s) from VM.");
    VBM_COMMAND disk_controller = machine_head("storagectl", vm_identifier);
    disk_controller.text("--name \"Hard Disk Controller\" --remove ");
    run_ignored(disk_controller, "deregister storage controller (fixed disk)");
    if (enable_floppyio) {
        VBM_COMMAND floppy_controller = machine_head("storagectl", vm_identifier);
        floppy_controller.text("--name \"Floppy Controller\" --remove ");
        run_ignored(floppy_controller, "deregister storage controller (floppy disk)");
    }

    // "--delete" deletes every hard disk still attached: while the VM holds
    // files of the slot, it goes without its own files instead.
    bool keep_files = !delete_media && holds_slot_media(vm_identifier, slot_dir);
    if (keep_files) log_msg("VM still holds files of this slot: they are kept.");

    log_msg("Removing VM from VirtualBox.");
    VBM_COMMAND unregister("unregistervm \"");
    unregister.value(vm_identifier).text(keep_files ? "\" " : "\" --delete ");
    run_ignored(unregister, "delete VM");

    if (enable_isocontextualization) {
        log_msg("Removing virtual ISO 9660 disk from VirtualBox.");
        close_medium("dvd", slot_dir, iso_file_name, delete_media, "remove virtual ISO 9660 disk",
                     false);
        if (enable_cache_disk) {
            log_msg("Removing virtual cache disk from VirtualBox.");
            close_medium("disk", slot_dir, cache_disk_file_name, delete_media,
                         "remove virtual cache disk", false);
        }
    } else {
        log_msg("Removing virtual disk drive from VirtualBox.");
        close_medium("disk", slot_dir, image_file_name, delete_media, "remove virtual disk", false);
    }
    if (enable_floppyio) {
        log_msg("Removing virtual floppy disk from VirtualBox.");
        close_medium("floppy", slot_dir, floppy_file_name, delete_media,
                     "remove virtual floppy disk", false);
    }
    return 0;
}

}  // namespace vboxmanage
