// Storage of a new VM: the hard-disk controller and its media in the job's
// layout, and the floppy channel with its own controller. Every command here
// ends creation when it fails: a VM without its disk cannot run the job.
//
// Port layout on "Hard Disk Controller" (device 0 everywhere):
//   disk image mode:       0 the job's disk, 1 Guest Additions
//   contextualization:     0 the job's ISO, 1 the cache disk (if any),
//                          2 Guest Additions
#include <memory>
#include <string>

#include "controller/vbox_vm.h"
#include "controller/vbox_vm_create.h"
#include "lib/log/log_msg.h"
#include "lib/text/error_codes.h"

namespace vboxmanage {
namespace creation {

namespace {

bool one_of(const std::string& s, std::initializer_list<const char*> choices) {
    for (const char* c : choices) {
        if (s == c) return true;
    }
    return false;
}

// Steps 16 and 17.
int add_controllers(VBOX_VM& vm) {
    log_msg("Adding storage controller(s) to VM.");
    VBM_COMMAND disk = machine_head("storagectl", vm.vm_identifier);
    disk.text("--name \"Hard Disk Controller\" --add \"").value(vm.vm_disk_controller_type);
    disk.text("\" --controller \"").value(vm.vm_disk_controller_model).text("\" ");
    const std::string& type = vm.vm_disk_controller_type;
    if (one_of(type, {"sata", "SATA", "scsi", "SCSI", "sas", "SAS"})) {
        disk.text("--hostiocache off ");
    }
    if (one_of(type, {"sata", "SATA"})) {
        // The option was renamed after 4.3.0.
        disk.text(vm.virtualbox_version_newer_than(4, 3, 0) ? "--portcount 3"
                                                            : "--sataportcount 3");
    }
    int retval = run_step(disk, "add storage controller (fixed disk)");
    if (retval) return retval;

    if (!vm.enable_floppyio) return 0;
    VBM_COMMAND floppy = machine_head("storagectl", vm.vm_identifier);
    floppy.text("--name \"Floppy Controller\" --add floppy ");
    return run_step(floppy, "add storage controller (floppy)");
}

VBM_COMMAND disk_attach(const VBOX_VM& vm, const char* port_and_type) {
    VBM_COMMAND cmd = machine_head("storageattach", vm.vm_identifier);
    cmd.text("--storagectl \"Hard Disk Controller\" ").text(port_and_type);
    return cmd;
}

// The Guest Additions image is VirtualBox's own, outside the slot.
int attach_guest_additions(const VBOX_VM& vm, const char* port) {
    log_msg("Adding VirtualBox Guest Additions to VM.");
    VBM_COMMAND cmd = disk_attach(vm, port);
    cmd.text("--device 0 --type dvddrive --medium \"").value(vm.guest_additions_iso).text("\" ");
    return run_step(cmd, "storage attach (guest additions image)");
}

// Step 18. Hard disks get an empty new UUID ("--setuuid \"\""), so that a
// disk image copied from another job does not clash with its registration.
int attach_media(const VBOX_VM& vm, const std::string& slot_dir) {
    int retval;
    if (vm.enable_isocontextualization) {
        log_msg("Adding virtual ISO 9660 disk drive to VM. (%s)", vm.iso_file_name.c_str());
        VBM_COMMAND iso = disk_attach(vm, "--port 0 --device 0 --type dvddrive --medium ");
        media_path(iso, slot_dir, vm.iso_file_name);
        retval = run_step(iso, "storage attach (ISO 9660 image)");
        if (retval) return retval;

        retval = attach_guest_additions(vm, "--port 2 ");
        if (retval) return retval;

        if (!vm.enable_cache_disk) return 0;
        log_msg("Adding virtual cache disk drive to VM. (%s)", vm.cache_disk_file_name.c_str());
        VBM_COMMAND cache =
            disk_attach(vm, "--port 1 --device 0 --type hdd --setuuid \"\" --medium ");
        media_path(cache, slot_dir, vm.cache_disk_file_name);
        return run_step(cache, "storage attach (cached disk)");
    }

    log_msg("Adding virtual disk drive to VM. (%s)", vm.image_file_name.c_str());
    VBM_COMMAND disk = disk_attach(vm, "--port 0 --device 0 --type hdd --setuuid \"\" --medium ");
    media_path(disk, slot_dir, vm.image_file_name);
    retval = run_step(disk, "storage attach (fixed disk)");
    if (retval) return retval;
    return attach_guest_additions(vm, "--port 1 ");
}

// Step 19: the channel makes the image (relative to the slot, which is the
// working directory) before VirtualBox is asked to attach it.
int attach_floppy(VBOX_VM& vm, const std::string& slot_dir) {
    vm.floppy = std::make_unique<FloppyIONS::FloppyIO>(vm.floppy_file_name.c_str());
    if (!vm.floppy->ready()) {
        log_msg("Creating virtual floppy image failed.");
        log_msg("Error Code '%d' Error Message '%s'", vm.floppy->error_code,
                vm.floppy->error_message.c_str());
        return ERR_FWRITE;
    }

    log_msg("Adding virtual floppy disk drive to VM.");
    VBM_COMMAND cmd = machine_head("storageattach", vm.vm_identifier);
    cmd.text("--storagectl \"Floppy Controller\" --port 0 --device 0 --medium ");
    media_path(cmd, slot_dir, vm.floppy_file_name);
    return run_step(cmd, "storage attach (floppy disk)");
}

}  // namespace

int add_storage(VBOX_VM& vm, const std::string& slot_dir) {
    int retval = add_controllers(vm);
    if (retval) return retval;
    retval = attach_media(vm, slot_dir);
    if (retval) return retval;
    if (!vm.enable_floppyio) return 0;
    return attach_floppy(vm, slot_dir);
}

}  // namespace creation
}  // namespace vboxmanage
