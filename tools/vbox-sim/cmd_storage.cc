// Storage: storagectl (controllers) and storageattach (drives and media). A
// medium must exist to be attached and is registered by the attach; a normal
// hard disk belongs to one machine at a time.
#include <cctype>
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

// Carries out the two storage commands on a loaded copy of the machine's settings. Both parse
// their options first, load the machine, pass check_mutable, look up the controller by name, edit
// the copy and save it as the last step, so an error on the way returns before this code writes
// the settings. The tables of buses and controller types decide which types and port counts
// storagectl takes. storageattach also changes the media registry held in the context, through
// open_for_attach, and saves it right after the machine.
const char* const kCtlFile = "VBoxManageStorageController.cpp";

// Storage changes need the machine powered off (or aborted) and unlocked.
int check_mutable(const SIM_MACHINE& m, const char* call) {
    // The lock test comes first, so a machine with a process or an open session gets the "already
    // locked" error whatever its state. Only an unlocked machine reaches the state test below,
    // which lets through just powered off and aborted.
    if (state_has_process(m.state) || !m.session_lock.empty()) {
        return com_error(
            VBOX_E_INVALID_OBJECT_STATE,
            "The machine '" + m.name + "' is already locked for a session (or being unlocked)",
            "MachineWrap", "IMachine", "LockMachine(a->session, LockType_Write)", 1048, kCtlFile);
    }
    if (m.state == STATE_POWEROFF || m.state == STATE_ABORTED) return 0;
    return com_error(
        VBOX_E_INVALID_VM_STATE,
        std::string("The machine is not mutable (state is ") + state_long_name(m.state) + ")",
        "SessionMachine", "IMachine", call, 1120, kCtlFile);
}

// The pointer leads into m.controllers, so adding or erasing a controller can leave it dangling;
// look the controller up again after such a change. The name must match exactly, case included.
SIM_CONTROLLER* find_controller(SIM_MACHINE& m, const std::string& name) {
    for (SIM_CONTROLLER& c : m.controllers) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

int controller_not_found(const std::string& name, const char* call) {
    return com_error(VBOX_E_OBJECT_NOT_FOUND,
                     "Could not find a storage controller named '" + name + "'", "SessionMachine",
                     "IMachine", call, 1151, kCtlFile);
}

int medium_missing(const std::string& path, const char* call, int line, const char* file) {
    return com_error(NS_ERROR_FAILURE,
                     "Could not open the medium '" + path +
                         "'.\nVD: error VERR_FILE_NOT_FOUND "
                         "opening image file '" +
                         path + "' (VERR_FILE_NOT_FOUND)",
                     "MediumWrap", "IMedium", call, line, file, false);
}

// --- storagectl -------------------------------------------------------------

struct BUS {
    // Must be lower case: find_bus lowers the user's text but not this name.
    const char* name;
    // Has to be one of the types below, since a new controller gets it without a check.
    const char* default_type;
    // The port range is inclusive. Equal limits, as for ide with 2 and 2, mean that the count
    // can't be changed.
    int min_ports, max_ports, default_ports;
    // Compared exactly with the spelling in kControllerTypes, so an entry must be written the same
    // way in both tables.
    std::vector<const char*> types;
};

// The ide entry has to stay first, because storagectl_change falls back on kBuses[0] when a
// controller's bus isn't found here.
const BUS kBuses[] = {
    {"ide", "PIIX4", 2, 2, 2, {"PIIX3", "PIIX4", "ICH6"}},
    {"sata", "IntelAhci", 1, 30, 30, {"IntelAhci"}},
    {"scsi", "LsiLogic", 16, 16, 16, {"LsiLogic", "BusLogic"}},
    {"sas", "LsiLogicSas", 1, 255, 8, {"LsiLogicSas"}},
    {"floppy", "I82078", 1, 1, 1, {"I82078"}},
};

// Ignores the case of the argument, so "SATA" finds "sata". The result points into the constant
// table and stays valid; null means an unknown bus.
const BUS* find_bus(const std::string& name) {
    for (const BUS& b : kBuses) {
        if (lower(name) == b.name) return &b;
    }
    return nullptr;
}

// The types of all buses together. A type that is added to kBuses but not here is refused as an
// invalid --type before its bus is looked at.
const char* const kControllerTypes[] = {"PIIX3",    "PIIX4",       "ICH6",     "IntelAhci",
                                        "LsiLogic", "LsiLogicSas", "BusLogic", "I82078"};

// Applies the options to c one after the other; an empty string leaves that setting alone. A
// failure in a later option doesn't undo an earlier one, so the caller must drop the machine copy
// on a nonzero result instead of saving it.
int storagectl_change(SIM_CONTROLLER& c, const std::string& type, const std::string& ports,
                      const std::string& hostiocache) {
    const BUS* bus = find_bus(c.bus);
    if (!bus) bus = &kBuses[0];
    if (!type.empty()) {
        const char* known = nullptr;
        for (const char* t : kControllerTypes) {
            // Whole names are compared without case: "lsilogic" gives LsiLogic and not
            // LsiLogicSas. The table's spelling is kept, so that is what the settings receive.
            if (lower(type) == lower(t)) known = t;
        }
        if (!known) return syntax_error("storagectl", "Invalid --type argument '" + type + "'");
        bool fits = false;
        // The conversion to std::string makes this compare the text; two const char* would compare
        // addresses.
        for (const char* t : bus->types) fits |= t == std::string(known);
        // A known type on the wrong bus fails in the setter, with its code.
        if (!fits) {
            return com_error(NS_ERROR_INVALID_ARG,
                             std::string("Invalid controller type ") + known + " for the " +
                                 bus->name + " controller '" + c.name + "'",
                             "StorageControllerWrap", "IStorageController",
                             "COMSETTER(ControllerType)(StorageControllerType_PIIX4)", 1100,
                             kCtlFile);
        }
        c.controller = known;
    }
    if (!ports.empty()) {
        long long n;
        if (!parse_int_arg(ports, n)) return syntax_error("storagectl", "Invalid port count");
        // Checked as long long, before the narrowing to int below. For sata, 30 passes and 31 is
        // refused; for sas the limit is 255.
        if (n < bus->min_ports || n > bus->max_ports) {
            return com_error(NS_ERROR_INVALID_ARG,
                             "Invalid port count: " + ports + " (must be in range [" +
                                 std::to_string(bus->min_ports) + ", " +
                                 std::to_string(bus->max_ports) + "])",
                             "StorageControllerWrap", "IStorageController",
                             "COMSETTER(PortCount)(portcount)", 1110, kCtlFile);
        }
        c.portcount = static_cast<int>(n);
    }
    // parse_on_off is reached only when the option has a value, and it is given the controller's
    // field to write to directly.
    if (!hostiocache.empty() && !parse_on_off(hostiocache, c.hostiocache)) {
        return syntax_error("storagectl", "Invalid --hostiocache argument '" + hostiocache + "'");
    }
    return 0;
}

}  // namespace

int cmd_storagectl(SIM_CONTEXT& ctx, ARGS& args) {
    std::string vm, name, add, type, ports, hostiocache, bootable, rename;
    bool have_name = false, remove = false;
    // Before 4.3 --portcount isn't tried at all and ends as an unknown option, while
    // --sataportcount is accepted for every version.
    bool portcount_known = ctx.faults.version_at_least(4, 3);
    if (!args.next(vm, "machine name or UUID")) return 2;
    while (!args.done()) {
        if (args.option("--name", name)) {
            have_name = true;
        } else if (args.option("--add", add) || args.option("--controller", type) ||
                   args.option("--sataportcount", ports) ||
                   (portcount_known && args.option("--portcount", ports)) ||
                   args.option("--hostiocache", hostiocache) ||
                   args.option("--bootable", bootable) || args.option("--rename", rename)) {
        } else if (args.flag("--remove")) {
            remove = true;
        } else {
            // With args.failed set, the status 2 is returned without a further message about an
            // unknown option.
            return args.failed ? 2 : unknown_option("storagectl", args.peek());
        }
    }
    if (!have_name) return syntax_error("storagectl", "Storage controller name not specified");
    if (remove && !add.empty()) {
        return syntax_error("storagectl", "Options --add and --remove cannot be used together");
    }
    SIM_MACHINE m;
    if (!load_live_machine(ctx, vm, m)) {
        return machine_not_found(vm, "FindMachine(Bstr(a->argv[0]).raw(), machine.asOutParam())",
                                 1045, kCtlFile);
    }
    // Only text for the error messages. It names the SATA bus whichever bus was asked for.
    const char* call = remove ? "RemoveStorageController(Bstr(pszCtl).raw())"
                              : "AddStorageController(Bstr(pszCtl).raw(), StorageBus_SATA, "
                                "ctl.asOutParam())";
    // Comes before the controller is looked at, so a locked machine reports the lock even when the
    // controller name is wrong too.
    if (int rc = check_mutable(m, call)) return rc;
    SIM_CONTROLLER* c = find_controller(m, name);
    if (!add.empty()) {
        const BUS* bus = find_bus(add);
        if (!bus) return syntax_error("storagectl", "Invalid --add argument '" + add + "'");
        if (c) {
            return com_error(VBOX_E_OBJECT_IN_USE,
                             "Storage controller named '" + name + "' already exists",
                             "SessionMachine", "IMachine", call, 1044, kCtlFile);
        }
        // The new controller starts with the defaults of its bus, and the common path below then
        // applies the other options. With --add sata --portcount 4, the count is first 30 and then
        // 4.
        SIM_CONTROLLER added;
        added.name = name;
        added.bus = bus->name;
        added.controller = bus->default_type;
        added.portcount = bus->default_ports;
        m.controllers.push_back(added);
        // Taken after push_back, which may move the whole vector.
        c = &m.controllers.back();
    } else if (!c) {
        return controller_not_found(
            name,
            remove ? call : "GetStorageControllerByName(Bstr(pszCtl).raw(), ctl.asOutParam())");
    }
    if (remove) {
        // The controller goes with every device on it.
        m.controllers.erase(m.controllers.begin() + (c - m.controllers.data()));
    } else {
        // Runs for a new controller as well as for an existing one. With --remove the other
        // settings are parsed but not applied.
        if (int rc = storagectl_change(*c, type, ports, hostiocache)) return rc;
        // Renaming comes last, so errors from storagectl_change still show the name the user gave.
        if (!rename.empty()) c->name = rename;
    }
    // The one place where this command saves its changes. A refused option after --add therefore
    // doesn't leave a half-configured controller in the settings.
    if (save_machine(m) != 0) {
        return com_error(VBOX_E_FILE_ERROR,
                         "Could not save the settings file '" + m.settings_file + "'",
                         "SessionMachine", "IMachine", "SaveSettings()", 1190, kCtlFile);
    }
    return 0;
}

// --- storageattach ----------------------------------------------------------

namespace {

// Used as the context of most attach errors, so it says HardDisk for DVD and floppy drives as
// well.
const char* const kAttachCall =
    "AttachDevice(Bstr(pszCtl).raw(), port, device, DeviceType_HardDisk, pMedium2Mount)";

// The have_ flags tell a missing option from an empty value, and both occur: --medium "" can mean
// an empty drive, and --setuuid "" asks for a random UUID.
struct ATTACH_ARGS {
    std::string controller, port, device, type, medium, setuuid;
    bool have_controller = false, have_port = false, have_device = false;
    bool have_medium = false, have_setuuid = false;
};

// Port and device stay text here and are converted by the caller. The values of --mtype,
// --nonrotational, --discard, --hotpluggable and --comment are read and dropped, so they are
// accepted without effect. Missing options are reported one at a time: controller, then port and
// device, then medium.
int parse_attach(ARGS& args, ATTACH_ARGS& a) {
    std::string ignored;
    while (!args.done()) {
        if (args.option("--storagectl", a.controller)) {
            a.have_controller = true;
        } else if (args.option("--port", a.port)) {
            a.have_port = true;
        } else if (args.option("--device", a.device)) {
            a.have_device = true;
        } else if (args.option("--medium", a.medium)) {
            a.have_medium = true;
        } else if (args.option("--setuuid", a.setuuid)) {
            a.have_setuuid = true;
        } else if (args.option("--type", a.type) || args.option("--mtype", ignored) ||
                   args.option("--nonrotational", ignored) || args.option("--discard", ignored) ||
                   args.option("--hotpluggable", ignored) || args.option("--comment", ignored) ||
                   args.flag("--forceunmount")) {
        } else {
            return args.failed ? 2 : unknown_option("storageattach", args.peek());
        }
    }
    if (!a.have_controller)
        return syntax_error("storageattach", "Storage controller name not specified");
    if (!a.have_port || !a.have_device)
        return syntax_error("storageattach", "Port and device not specified");
    if (!a.have_medium) return syntax_error("storageattach", "Medium not specified");
    // An empty type passes, because cmd_storageattach can still work it out from the slot or the
    // bus.
    if (!a.type.empty() && a.type != "hdd" && a.type != "dvddrive" && a.type != "fdd") {
        return syntax_error("storageattach", "Invalid --type argument '" + a.type + "'");
    }
    return 0;
}

// Turns the words of --type into those of the registry: "dvddrive" becomes "dvd", "fdd" becomes
// "floppy", and the rest "hdd".
const char* registry_type(const std::string& attachment_type) {
    return attachment_type == "dvddrive" ? "dvd" : attachment_type == "fdd" ? "floppy" : "hdd";
}

// Opens (registers) the medium for the attachment: a registered UUID or an
// existing file. Fills path and uuid; 0 or the printed error's status.
int open_for_attach(SIM_CONTEXT& ctx, const SIM_MACHINE& m, const ATTACH_ARGS& a,
                    const std::string& type, std::string& path, std::string& uuid) {
    // Text shaped like a UUID that isn't registered falls through and is tried as a file path.
    SIM_MEDIUM* med = uuid_form(a.medium) ? ctx.registry.find_medium(a.medium) : nullptr;
    path = med ? med->path : absolute_path_of(a.medium);
    // A medium found by its UUID skips the file test. An empty name gets here only for a hard
    // disk, as the caller handles empty drives itself.
    if (!med && (a.medium.empty() || !is_regular_file(path.c_str()))) {
        return medium_missing(path,
                              "OpenMedium(Bstr(pszMedium).raw(), devTypeRequested, "
                              "AccessMode_ReadWrite, pMedium2Mount.asOutParam())",
                              2069, kCtlFile);
    }
    // Looks again by path, so that a file already registered keeps its entry and UUID instead of
    // getting a second entry.
    if (!med) med = ctx.registry.find_medium(path);
    // An image registered as one kind can't be attached as another, such as a "dvd" entry with
    // --type hdd.
    if (med && med->type != registry_type(type)) return wrong_type(path, kAttachCall, kCtlFile);
    // DVD and floppy images skip both checks, so several machines or slots can share one.
    if (type == "hdd") {
        // A normal hard disk is attached to one machine only.
        std::vector<SIM_MACHINE> users = machines_using(ctx.registry, path, m.uuid);
        // Covers the other machines; the message names only the first of them. The loop below
        // covers this machine's own slots.
        if (!users.empty()) {
            return com_error(VBOX_E_OBJECT_IN_USE,
                             "Medium '" + path + "' is already attached to the virtual machine '" +
                                 users[0].name + "' {" + users[0].uuid + "}",
                             "SessionMachine", "IMachine", kAttachCall, 1780, kCtlFile);
        }
        // Attaching a disk again to the slot it already holds is allowed, as the caller replaces
        // that slot. A disk on port 0, device 0 passes for 0/0 again but is refused for port 1.
        for (const SIM_CONTROLLER& c : m.controllers) {
            for (const SIM_ATTACHMENT& at : c.attachments) {
                bool same_slot = c.name == a.controller && std::to_string(at.port) == a.port &&
                                 std::to_string(at.device) == a.device;
                if (at.medium == path && !same_slot) {
                    return com_error(
                        VBOX_E_OBJECT_IN_USE,
                        "Medium '" + path + "' is already attached to this virtual machine",
                        "SessionMachine", "IMachine", kAttachCall, 1780, kCtlFile);
                }
            }
        }
    }
    // A new entry is made only after the type and in-use checks, so a medium they refuse isn't
    // registered.
    if (!med) med = &ctx.registry.add_medium(path, registry_type(type));
    if (a.have_setuuid) {
        // "" gives the image a new random UUID, as --setuuid "" does.
        std::string wanted = a.setuuid.empty() ? new_uuid() : lower(a.setuuid);
        // 38 characters are a UUID of 36 plus two braces; substr(1, 36) drops both, and uuid_form
        // then judges what remains.
        if (wanted.size() == 38 && wanted.front() == '{') wanted = wanted.substr(1, 36);
        if (!uuid_form(wanted))
            return syntax_error("storageattach", "Invalid UUID '" + a.setuuid + "'");
        // Finding the medium itself is fine, which lets the same UUID be set again. Only an entry
        // with another path is a clash.
        SIM_MEDIUM* other = ctx.registry.find_medium(wanted);
        if (other && other->path != path) {
            return com_error(NS_ERROR_INVALID_ARG,
                             "Cannot register the hard disk '" + path + "' {" + wanted +
                                 "} because a hard disk '" + other->path + "' with UUID {" +
                                 wanted + "} already exists",
                             "VirtualBoxWrap", "IVirtualBox", kAttachCall, 1780, kCtlFile);
        }
        med->uuid = wanted;
    }
    // Read after the possible change above, so the attachment records the new UUID.
    uuid = med->uuid;
    return 0;
}

// Returns at once after the erase, since the indexes behind it have shifted. It removes one
// attachment at most and so relies on a slot holding no more than one.
bool remove_at(SIM_CONTROLLER& c, int port, int device) {
    for (size_t i = 0; i < c.attachments.size(); i++) {
        if (c.attachments[i].port != port || c.attachments[i].device != device) continue;
        c.attachments.erase(c.attachments.begin() + i);
        return true;
    }
    return false;
}

// Here an empty slot is an error, unlike in the attach path, which ignores the result of
// remove_at.
int detach(SIM_CONTROLLER& c, int port, int device) {
    if (remove_at(c, port, device)) return 0;
    return com_error(VBOX_E_OBJECT_NOT_FOUND,
                     "No storage device attached to device slot " + std::to_string(device) +
                         " on port " + std::to_string(port) + " of controller '" + c.name + "'",
                     "SessionMachine", "IMachine", "DetachDevice(Bstr(pszCtl).raw(), port, device)",
                     1640, kCtlFile);
}

}  // namespace

int cmd_storageattach(SIM_CONTEXT& ctx, ARGS& args) {
    std::string vm;
    ATTACH_ARGS a;
    if (!args.next(vm, "machine name or UUID")) return 2;
    if (int rc = parse_attach(args, a)) return rc;
    long long port, device;
    // Bad numbers are reported before the machine is loaded, so they win over a wrong machine
    // name.
    if (!parse_int_arg(a.port, port) || !parse_int_arg(a.device, device)) {
        return syntax_error("storageattach", "Invalid port or device number");
    }
    SIM_MACHINE m;
    if (!load_live_machine(ctx, vm, m)) {
        return machine_not_found(vm, "FindMachine(Bstr(a->argv[0]).raw(), machine.asOutParam())",
                                 1382, kCtlFile);
    }
    if (int rc = check_mutable(m, kAttachCall)) return rc;
    SIM_CONTROLLER* c = find_controller(m, a.controller);
    if (!c) {
        return controller_not_found(
            a.controller,
            "GetStorageControllerByName(Bstr(pszCtl).raw(), storageCtl.asOutParam())");
    }
    // Devices per port. An ide controller with 2 ports has four slots, 0/0 to 1/1; on sata device
    // 1 is already out of range.
    int devices = c->bus == "ide" || c->bus == "floppy" ? 2 : 1;
    // Compared as long long, so that a huge number is refused here and the casts to int further
    // down can't cut it short.
    if (port < 0 || port >= c->portcount || device < 0 || device >= devices) {
        return com_error(NS_ERROR_INVALID_ARG,
                         "The port and/or device parameter are out of range: port=" + a.port +
                             " (must be in range [0, " + std::to_string(c->portcount - 1) +
                             "]), device=" + a.device + " (must be in range [0, " +
                             std::to_string(devices - 1) + "])",
                         "SessionMachine", "IMachine", kAttachCall, 1780, kCtlFile);
    }
    std::string type = a.type;
    if (type.empty()) {
        // Without --type: the controller's kind, or what the slot holds.
        for (const SIM_ATTACHMENT& at : c->attachments) {
            // An explicit --type wins over the slot's type. On an empty slot the type stays empty
            // unless the bus is floppy.
            if (at.port == port && at.device == device) type = at.type;
        }
        if (c->bus == "floppy") type = "fdd";
    }
    // Detaching needs no type, so the demand for --type is made only in the other branch.
    if (a.medium == "none") {
        if (int rc = detach(*c, static_cast<int>(port), static_cast<int>(device))) return rc;
    } else {
        if (type.empty()) return syntax_error("storageattach", "Argument --type must be specified");
        // Refuses both mismatches: a floppy drive on another bus, and a hard disk or DVD drive on
        // a floppy controller.
        if ((type == "fdd") != (c->bus == "floppy")) {
            return com_error(NS_ERROR_INVALID_ARG,
                             "Invalid device type for controller '" + c->name + "'",
                             "SessionMachine", "IMachine", kAttachCall, 1780, kCtlFile);
        }
        SIM_ATTACHMENT at;
        at.port = static_cast<int>(port);
        at.device = static_cast<int>(device);
        at.type = type;
        // The medium fields are left unset for an empty drive. For a hard disk "emptydrive" has no
        // special meaning and is opened as a file name.
        bool empty_drive = type != "hdd" && (a.medium.empty() || a.medium == "emptydrive");
        if (!empty_drive) {
            // Has to succeed before remove_at runs, so a medium that can't be opened doesn't cost
            // the slot its old one.
            if (int rc = open_for_attach(ctx, m, a, type, at.medium, at.medium_uuid)) return rc;
        }
        // VBoxManage replaces what the slot held.
        remove_at(*c, at.port, at.device);
        c->attachments.push_back(at);
    }
    // The machine is saved first, and the registry only if that worked, because || stops at the
    // first failure.
    if (save_machine(m) != 0 || ctx.registry.save(ctx.home) != 0) {
        return com_error(VBOX_E_FILE_ERROR,
                         "Could not save the settings file '" + m.settings_file + "'",
                         "SessionMachine", "IMachine", "SaveSettings()", 1850, kCtlFile);
    }
    return 0;
}
