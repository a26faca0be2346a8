// sharedfolder add <vm> --name <n> --hostpath <abs path> [--readonly]
// [--automount] and sharedfolder remove <vm> --name <n>: the machine's
// permanent shared folders. The host path must be absolute but need not
// exist yet (VirtualBox checks it only when the VM starts).
#include <cstdio>
#include <string>

#include "com_error.h"
#include "sim_context.h"

namespace {

// Adds an entry to a machine's shared folder list or takes one out, then writes the settings back.
// cmd_sharedfolder reads the arguments, loads the machine and calls add or remove, which both
// begin with check_mutable. These two work on the loaded copy, so a failure returned by either
// skips the save and leaves the file unchanged. The messages for refused changes and failed saves
// go through error.
const char* const kFile = "VBoxManageMisc.cpp";
// Shared by add's state, name and path errors, so that they show the same call.
const char* const kCreateCall =
    "CreateSharedFolder(Bstr(name).raw(), Bstr(hostpath).raw(), fWritable, fAutoMount)";

int error(uint32_t code, const std::string& message, const char* component, const char* interface,
          const char* call, int line) {
    COM_ERROR e;
    e.message = message;
    e.code = code;
    e.component = component;
    e.interface = interface;
    e.context_call = call;
    e.context_line = line;
    e.context_file = kFile;
    return print_com_error(e);
}

// Permanent folders are machine settings: the machine must be unlocked and
// powered off (or aborted).
int check_mutable(const SIM_MACHINE& m, const char* call) {
    // Comes before the state test so that a running machine is reported as locked, not as "not
    // mutable". Unlike modifyvm, which lets some options through for a running VM, this refuses
    // whenever there is a process or a lock.
    if (state_has_process(m.state) || !m.session_lock.empty()) {
        return error(
            VBOX_E_INVALID_OBJECT_STATE,
            "The machine '" + m.name + "' is already locked for a session (or being unlocked)",
            "MachineWrap", "IMachine", "LockMachine(a->session, LockType_Write)", 1002);
    }
    // What gets this far has neither a process nor a lock but may still be unfit for changes, as a
    // saved machine is.
    if (m.state != STATE_POWEROFF && m.state != STATE_ABORTED) {
        return error(
            VBOX_E_INVALID_VM_STATE,
            std::string("The machine is not mutable (state is ") + state_long_name(m.state) + ")",
            "SessionMachine", "IMachine", call, 1009);
    }
    return 0;
}

// The checks run in the order state, name, path, so a taken name with a relative path is reported
// as a duplicate. The list is touched after the last check has passed.
int add(SIM_MACHINE& m, const std::string& name, const std::string& hostpath, bool readonly,
        bool automount) {
    if (int rc = check_mutable(m, kCreateCall)) return rc;
    for (const SIM_SHARED_FOLDER& f : m.shared_folders) {
        // Names are compared exactly, including case. The host path is not compared, so one
        // directory can be shared under two names.
        if (f.name == name) {
            return error(VBOX_E_OBJECT_IN_USE, "Shared folder named '" + name + "' already exists",
                         "SessionMachine", "IMachine", kCreateCall, 1009);
        }
    }
    // The first character decides: "/srv/data" passes, "data" and "~/data" do not.
    if (hostpath.empty() || hostpath[0] != '/') {
        return error(NS_ERROR_INVALID_ARG, "Shared folder path '" + hostpath + "' is not absolute",
                     "SharedFolderWrap", "ISharedFolder", kCreateCall, 1020);
    }
    SIM_SHARED_FOLDER f;
    f.name = name;
    f.hostpath = hostpath;
    // The option is the reverse of the stored flag: without --readonly the folder is writable.
    f.writable = !readonly;
    f.automount = automount;
    m.shared_folders.push_back(f);
    return 0;
}

// Shares its name with remove from <cstdio>; the parameters differ, so the call in
// cmd_sharedfolder picks this one.
int remove(SIM_MACHINE& m, const std::string& name) {
    const char* call = "RemoveSharedFolder(Bstr(name).raw())";
    if (int rc = check_mutable(m, call)) return rc;
    for (size_t i = 0; i < m.shared_folders.size(); i++) {
        if (m.shared_folders[i].name != name) continue;
        // Later folders move up in the list, which lowers their numbers in showvminfo. Returning
        // at once avoids using the stale index.
        m.shared_folders.erase(m.shared_folders.begin() + i);
        return 0;
    }
    return error(VBOX_E_OBJECT_NOT_FOUND, "Could not find a shared folder named '" + name + "'.",
                 "SessionMachine", "IMachine", call, 1105);
}

}  // namespace

int cmd_sharedfolder(SIM_CONTEXT& ctx, ARGS& args) {
    std::string action, vm, name, hostpath;
    // The have_ flags record that an option was given, so an empty value can be told from a
    // missing option.
    bool have_name = false, have_path = false, readonly = false, automount = false;
    if (!args.next(action, "add or remove")) return 2;
    if (action != "add" && action != "remove") {
        return syntax_error("sharedfolder", "Invalid parameter '" + action + "'");
    }
    if (!args.next(vm, "machine name or UUID")) return 2;
    // Guards the three options that belong to add. With remove, --hostpath, --readonly and
    // --automount are not tried and end as unknown options.
    bool adding = action == "add";
    while (!args.done()) {
        if (args.option("--name", name)) {
            have_name = true;
        } else if (adding && args.option("--hostpath", hostpath)) {
            have_path = true;
        } else if (adding && args.flag("--readonly")) {
            readonly = true;
        } else if (adding && args.flag("--automount")) {
            automount = true;
        } else {
            // A set failed flag means an option was recognised but could not be read, so the word
            // must not be reported as unknown too.
            return args.failed ? 2 : unknown_option("sharedfolder", args.peek());
        }
    }
    if (adding && (!have_name || !have_path)) {
        return syntax_error("sharedfolder", "Parameters --name and --hostpath are required");
    }
    if (!adding && !have_name) return syntax_error("sharedfolder", "Parameter --name is required");
    SIM_MACHINE m;
    if (!load_live_machine(ctx, vm, m)) {
        return machine_not_found(vm, "FindMachine(Bstr(a->argv[0]).raw(), machine.asOutParam())",
                                 982, kFile);
    }
    int rc = adding ? add(m, name, hostpath, readonly, automount) : remove(m, name);
    if (rc) return rc;
    if (save_machine(m) != 0) {
        return error(VBOX_E_FILE_ERROR,
                     "Could not save the settings file '" + m.settings_file + "'", "SessionMachine",
                     "IMachine", "SaveSettings()", 1030);
    }
    return 0;
}
