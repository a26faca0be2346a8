// unregistervm <vm> [--delete|--delete-all]: forgets the machine. Refused
// while a VM process or another session holds it. Without --delete the
// settings file stays (registervm brings the machine back); with --delete the
// settings file, its backup, the Logs and Snapshots folders and the saved
// state go, then the machine's folder when nothing else is left in it. The
// hard disks still attached are handed back by the unregistration and
// deleted with it (VirtualBox's DetachAllReturnHardDisksOnly); DVD and floppy
// images are only detached, and a disk detached before is not touched.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "com_error.h"
#include "lib/fs/dir_listing.h"
#include "lib/fs/directories.h"
#include "lib/fs/file_info.h"
#include "lib/fs/file_ops.h"
#include "sim_context.h"

namespace {

const char* const kFile = "VBoxManageMisc.cpp";

bool is_medium(SIM_REGISTRY& reg, const SIM_MACHINE& m, const std::string& path) {
    if (reg.find_medium(path)) return true;
    for (const SIM_CONTROLLER& c : m.controllers) {
        for (const SIM_ATTACHMENT& a : c.attachments) {
            if (!a.medium.empty() && absolute_path_of(a.medium) == path) return true;
        }
    }
    return false;
}

// Deletes the files of dir that are not media, then dir when it is empty.
void delete_folder_files(SIM_REGISTRY& reg, const SIM_MACHINE& m, const std::string& dir) {
    if (!is_dir(dir.c_str())) return;
    {
        DIR_LISTER list(dir);
        std::string name;
        while (list.next_entry(name)) {
            std::string path = dir + "/" + name;
            if (is_regular_file_nofollow(path.c_str()) && !is_medium(reg, m, path)) {
                delete_file(path.c_str());
            }
        }
    }
    if (dir_is_empty(dir.c_str())) remove_dir(dir.c_str());
}

void delete_machine_files(SIM_REGISTRY& reg, const SIM_MACHINE& m) {
    delete_folder_files(reg, m, m.folder + "/Logs");
    delete_folder_files(reg, m, m.folder + "/Snapshots");
    for (const char* suffix : {".vbox", ".vbox-prev", ".vbox-tmp", ".nvram", ".sav"}) {
        std::string path = m.folder + "/" + m.name + suffix;
        if (!is_medium(reg, m, path)) delete_file(path.c_str());
    }
    delete_file(m.settings_file.c_str());
    if (dir_is_empty(m.folder.c_str())) remove_dir(m.folder.c_str());
}

// The attached hard disks no other machine uses: --delete deletes them.
std::vector<std::string> own_hard_disks(const SIM_REGISTRY& reg, const SIM_MACHINE& m) {
    std::vector<std::string> disks;
    for (const SIM_CONTROLLER& c : m.controllers) {
        for (const SIM_ATTACHMENT& a : c.attachments) {
            if (a.type != "hdd" || a.medium.empty()) continue;
            if (machines_using(reg, a.medium, m.uuid).empty()) disks.push_back(a.medium);
        }
    }
    return disks;
}

// The machine's media leave the media registry with it, unless another
// registered machine still uses them (VirtualBox keeps them in the machine's
// own media registry).
void forget_media(SIM_REGISTRY& reg, const SIM_MACHINE& m) {
    for (const SIM_CONTROLLER& c : m.controllers) {
        for (const SIM_ATTACHMENT& a : c.attachments) {
            if (a.medium.empty()) continue;
            if (machines_using(reg, a.medium, m.uuid).empty()) reg.remove_medium(a.medium);
        }
    }
}

}  // namespace

int cmd_unregistervm(SIM_CONTEXT& ctx, ARGS& args) {
    std::string vm;
    if (!args.next(vm, "machine name or UUID")) return 2;
    bool del = false;
    while (!args.done()) {
        if (args.flag("--delete") || args.flag("--delete-all")) {
            del = true;
        } else {
            return unknown_option("unregistervm", args.peek());
        }
    }
    SIM_MACHINE m;
    if (!load_live_machine(ctx, vm, m)) {
        return machine_not_found(vm, "FindMachine(Bstr(VMName).raw(), machine.asOutParam())", 228,
                                 kFile);
    }
    if (state_has_process(m.state) || !m.session_lock.empty()) {
        COM_ERROR e;
        e.message = "Cannot unregister the machine '" + m.name + "' while it is locked";
        e.code = VBOX_E_INVALID_OBJECT_STATE;
        e.component = "MachineWrap";
        e.interface = "IMachine";
        e.context_call =
            "Unregister(CleanupMode_DetachAllReturnHardDisksOnly, "
            "ComSafeArrayAsOutParam(aMedia))";
        e.context_line = 155;
        e.context_file = kFile;
        return print_com_error(e);
    }
    std::string file = absolute_path_of(m.settings_file);
    for (size_t i = 0; i < ctx.registry.machine_files.size(); i++) {
        if (absolute_path_of(ctx.registry.machine_files[i]) == file) {
            ctx.registry.machine_files.erase(ctx.registry.machine_files.begin() + i);
            break;
        }
    }
    std::vector<std::string> disks = own_hard_disks(ctx.registry, m);
    forget_media(ctx.registry, m);
    if (ctx.registry.save(ctx.home) != 0) {
        COM_ERROR e;
        e.message = "Could not save the registry '" + ctx.home.registry_file() + "'";
        e.code = VBOX_E_FILE_ERROR;
        e.component = "VirtualBoxWrap";
        e.interface = "IVirtualBox";
        return print_com_error(e);
    }
    if (del) {
        delete_machine_files(ctx.registry, m);
        for (const std::string& disk : disks) delete_file(disk.c_str());
        print_progress();
    }
    return 0;
}
