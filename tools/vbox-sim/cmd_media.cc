// The media registry: showhdinfo and closemedium. A file nobody registered
// is opened (and so registered) by naming it; a medium still attached
// cannot be closed.
#include <cstdio>
#include <string>
#include <vector>

#include "com_error.h"
#include "lib/fs/file_info.h"
#include "lib/fs/file_ops.h"
#include "sim_context.h"
#include "storage_media.h"

using namespace storage;

namespace {

// The registered medium named by a path or UUID, or a file that exists,
// which VirtualBox opens (and so registers). Null after printing the error.
SIM_MEDIUM* open_medium(SIM_CONTEXT& ctx, const std::string& name, const char* type) {
    // A name in UUID form is looked up as a UUID only. When it is not registered the function
    // fails below and does not try a file of that name.
    SIM_MEDIUM* med = uuid_form(name) ? ctx.registry.find_medium(name) : nullptr;
    if (med) return med;
    if (uuid_form(name)) {
        // The message shows the UUID in braces, so they are added when the user typed it without.
        std::string u = name.front() == '{' ? name : "{" + name + "}";
        com_error(VBOX_E_OBJECT_NOT_FOUND, "Could not find an open hard disk with UUID " + u,
                  "VirtualBoxWrap", "IVirtualBox", kOpenCall, 191, kDiskFile);
        return nullptr;
    }
    // Paths are looked up and stored in absolute form, so a disk named relative to two different
    // directories is found as the same medium.
    std::string path = absolute_path_of(name);
    med = name.empty() ? nullptr : ctx.registry.find_medium(path);
    if (med) return med;
    // A directory or other special file is refused like a missing one, so only regular files get
    // registered.
    if (name.empty() || !is_regular_file(path.c_str())) {
        file_not_found(path);
        return nullptr;
    }
    // The new entry exists only in memory until the caller saves the registry. It gets the type
    // the caller asked for, while a medium found above keeps the type it was registered with.
    return &ctx.registry.add_medium(path, type);
}

const char* storage_format(const std::string& path) {
    // Takes the text from the last dot in lower case, so "/vms/disk.VMDK" gives ".vmdk". Without a
    // dot the start is the path's end, the extension is empty and the answer is VDI. The file's
    // contents are not looked at.
    std::string ext = lower(path.substr(
        path.find_last_of('.') == std::string::npos ? path.size() : path.find_last_of('.')));
    if (ext == ".vmdk") return "VMDK";
    if (ext == ".vhd") return "VHD";
    if (ext == ".iso" || ext == ".img") return "RAW";
    return "VDI";
}

}  // namespace

int cmd_showhdinfo(SIM_CONTEXT& ctx, ARGS& args) {
    std::string name;
    if (!args.next(name, "disk name or UUID")) return 2;
    if (!args.done()) return unknown_option("showhdinfo", args.peek());
    SIM_MEDIUM* found = open_medium(ctx, name, "hdd");
    if (!found) return 1;
    // A copy, so the output below does not depend on the registry entry staying where the pointer
    // found it.
    const SIM_MEDIUM med = *found;
    // open_medium does not tell whether it added the medium, so the registry is saved in either
    // case.
    ctx.registry.save(ctx.home);
    double size = 0;
    // A registered medium may have lost its file since. It is then shown as inaccessible with an
    // extra error line, and the command still returns 0.
    bool accessible = get_file_size(med.path.c_str(), size) == 0;
    // Rounded down to whole megabytes, so a file of 1.5 MB shows 1 and one below a megabyte shows
    // 0. Capacity and size on disk both print this number.
    long long mb = static_cast<long long>(size / (1024 * 1024));
    printf("UUID:           %s\n", med.uuid.c_str());
    printf("Parent UUID:    base\n");
    printf("State:          %s\n", accessible ? "created" : "inaccessible");
    if (!accessible) {
        printf("Access Error:   Could not open the medium '%s'.\n", med.path.c_str());
    }
    printf("Type:           normal (base)\n");
    printf("Location:       %s\n", med.path.c_str());
    printf("Storage format: %s\n", storage_format(med.path));
    printf("Format variant: dynamic default\n");
    printf("Capacity:       %lld MBytes\n", mb);
    printf("Size on disk:   %lld MBytes\n", mb);
    if (ctx.faults.version_at_least(6, 0)) printf("Encryption:     disabled\n");
    std::vector<SIM_MACHINE> users = machines_using(ctx.registry, med.path);
    for (size_t i = 0; i < users.size(); i++) {
        // Only the first machine gets the label. Later ones are indented by its 16 characters so
        // the names line up, and an unused medium has no such line.
        printf("%s%s (UUID: %s)\n", i == 0 ? "In use by VMs:  " : "                ",
               users[i].name.c_str(), users[i].uuid.c_str());
    }
    return 0;
}

int cmd_closemedium(SIM_CONTEXT& ctx, ARGS& args) {
    std::string kind = "disk", name;
    bool del = false;
    // The kind is optional and defaults to disk. It is looked at before it is consumed, because
    // the same position may already hold the medium's name.
    if (!args.done() &&
        (args.peek() == "disk" || args.peek() == "dvd" || args.peek() == "floppy")) {
        kind = args.items[args.pos++];
    }
    if (!args.next(name, "medium file or UUID")) return 2;
    while (!args.done()) {
        if (!args.flag("--delete")) return unknown_option("closemedium", args.peek());
        del = true;
    }
    // The registry calls a disk "hdd", while the other kinds keep their word. The pointer may
    // refer to kind's own buffer, so kind must not change from here on.
    const char* type = kind == "disk" ? "hdd" : kind.c_str();
    SIM_MEDIUM* found = open_medium(ctx, name, type);
    if (!found) return 1;
    // The copy is needed because remove_medium is later called with this path, and the entry the
    // pointer refers to is what it removes.
    const SIM_MEDIUM med = *found;
    // This can only fail for a medium registered earlier under another type, such as a dvd closed
    // as a disk. One opened just now was given the requested type.
    if (med.type != type) return wrong_type(med.path, kOpenCall, kDiskFile);
    std::vector<SIM_MACHINE> users = machines_using(ctx.registry, med.path);
    // Tested before anything is deleted, so --delete cannot take the file from a machine that
    // still has it attached.
    if (!users.empty()) {
        return com_error(
            VBOX_E_OBJECT_IN_USE,
            "Medium '" + med.path + "' cannot be closed because it is still attached to " +
                std::to_string(users.size()) + " virtual machines",
            "MediumWrap", "IMedium", del ? "DeleteStorage(pProgress.asOutParam())" : "Close()",
            del ? 1784 : 1808, kDiskFile);
    }
    // The file goes first and the registry entry after it. If deleting fails the medium stays
    // registered and the command can be repeated. Without --delete the file is kept and only the
    // entry goes.
    if (del) {
        if (delete_file(med.path.c_str()) != 0) {
            return com_error(
                VBOX_E_FILE_ERROR, "Could not delete the medium storage unit '" + med.path + "'",
                "MediumWrap", "IMedium", "DeleteStorage(pProgress.asOutParam())", 1784, kDiskFile);
        }
        print_progress();
    }
    ctx.registry.remove_medium(med.path);
    if (ctx.registry.save(ctx.home) != 0) {
        return com_error(VBOX_E_FILE_ERROR,
                         "Could not save the registry '" + ctx.home.registry_file() + "'",
                         "VirtualBoxWrap", "IVirtualBox", "Close()", 1808, kDiskFile);
    }
    return 0;
}
