// createvm --name <name> [--basefolder <dir>] [--ostype <id>] [--uuid <uuid>]
// [--register]: writes the new machine's settings file
// <basefolder>/<name>/<name>.vbox (refused when it exists, as VirtualBox
// refuses to overwrite one) and, with --register, enters it in the registry.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "com_error.h"
#include "lib/fs/file_info.h"
#include "sim_context.h"

namespace {

// Both names go into the error context create_error fills in, so the text printed points at
// VBoxManage's own source file and call, not at this program.
const char* const kFile = "VBoxManageMisc.cpp";
const char* const kCreateCall =
    "CreateMachine(bstrSettingsFile.raw(), bstrName.raw(), ComSafeArrayAsInParam(groups), "
    "bstrOsTypeId.raw(), createFlags.raw(), machine.asOutParam())";

// Reports a failure under the CreateMachine context, whichever step failed, and hands back
// print_com_error's result, which the caller returns as the exit status. Registry failures come
// through here too. Malformed arguments go to syntax_error or unknown_option instead.
int create_error(uint32_t code, const std::string& message) {
    COM_ERROR e;
    e.message = message;
    e.code = code;
    e.component = "MachineWrap";
    e.interface = "IMachine";
    e.context_call = kCreateCall;
    e.context_line = 272;
    e.context_file = kFile;
    return print_com_error(e);
}

// VirtualBox's default machine folder, $HOME/VirtualBox VMs.
std::string default_machine_folder(const SIM_HOME& home) {
    // An empty HOME counts as unset. Otherwise the folder would become "/VirtualBox VMs" at the
    // root of the file system.
    const char* h = getenv("HOME");
    if (h && *h) return std::string(h) + "/VirtualBox VMs";
    return home.dir + "/VirtualBox VMs";
}

// Checks the text form of a UUID and gives it back without braces and in lower case, so one UUID
// has one spelling when the registry is searched. Only the layout is checked, not the version or
// variant digits. On false, out is left as it was.
bool uuid_text(const std::string& s, std::string& out) {
    std::string u = s;
    // 38 characters are the 36 of the UUID plus two braces. A lone brace leaves 37 and fails the
    // length test below.
    if (u.size() == 38 && u.front() == '{' && u.back() == '}') u = u.substr(1, 36);
    if (u.size() != 36) return false;
    for (size_t i = 0; i < u.size(); i++) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // Dashes must stand at the four offsets of the 8-4-4-4-12 grouping, with hex digits at the
        // rest. The cast is needed because isxdigit is undefined for a negative char, which a
        // non-ASCII byte can be.
        if (dash ? u[i] != '-' : !isxdigit(static_cast<unsigned char>(u[i]))) return false;
        u[i] = static_cast<char>(tolower(u[i]));
    }
    out = u;
    return true;
}

}  // namespace

int cmd_createvm(SIM_CONTEXT& ctx, ARGS& args) {
    std::string name, basefolder, ostype = "Other", uuid, groups;
    bool have_name = false, reg = false;
    // Options may come in any order. The branch for those with a value is empty because
    // args.option has already stored the value while the condition was tested.
    while (!args.done()) {
        if (args.option("--name", name)) {
            have_name = true;
        } else if (args.option("--basefolder", basefolder) || args.option("--ostype", ostype) ||
                   args.option("--uuid", uuid) || args.option("--groups", groups)) {
        } else if (args.flag("--register")) {
            reg = true;
        } else {
            // args.failed tells a known option that could not be read from an unknown word. The
            // first returns 2 with no further message from here.
            return args.failed ? 2 : unknown_option("createvm", args.peek());
        }
    }
    if (!have_name) return syntax_error("createvm", "Parameter --name is required");
    // The name becomes both a folder and a file name below the base folder, so a slash would put
    // the machine somewhere else and an empty name would give "/.vbox".
    if (name.empty() || name.find('/') != std::string::npos) {
        return create_error(NS_ERROR_INVALID_ARG, "Invalid machine name: '" + name + "'");
    }
    // Only the root group is accepted, and as it is the same as giving none, the value is not
    // stored in the machine.
    if (!groups.empty() && groups != "/") {
        return create_error(NS_ERROR_INVALID_ARG, "Invalid machine group '" + groups + "'");
    }
    SIM_MACHINE m;
    // An empty --uuid value is treated like a missing one and gets a new UUID.
    if (uuid.empty()) {
        m.uuid = new_uuid();
    } else if (!uuid_text(uuid, m.uuid)) {
        return syntax_error("createvm", "Invalid UUID format " + uuid);
    }
    // A given base folder is made absolute because the path built from it is stored in the
    // registry, and a relative one would depend on the directory a later command runs in.
    std::string base =
        basefolder.empty() ? default_machine_folder(ctx.home) : absolute_path_of(basefolder);
    m.name = name;
    m.ostype = ostype;
    // With base "/vms" and name "web" the folder is /vms/web and the settings file
    // /vms/web/web.vbox.
    m.folder = base + "/" + name;
    m.settings_file = m.folder + "/" + name + ".vbox";
    m.state = STATE_POWEROFF;
    m.state_change_time = iso_time_now();
    // This check and the UUID check below come before save_machine, so a refused command leaves no
    // file behind and does not overwrite an existing machine.
    if (file_exists(m.settings_file.c_str())) {
        return create_error(VBOX_E_FILE_ERROR,
                            "Machine settings file '" + m.settings_file + "' already exists");
    }
    // The UUID has to be unique only among registered machines, so without --register it is not
    // compared.
    if (reg && ctx.registry.has_machine_uuid(m.uuid)) {
        return create_error(VBOX_E_OBJECT_IN_USE, "Cannot register the machine '" + name +
                                                      "' because a machine with the same UUID ({" +
                                                      m.uuid + "}) already exists");
    }
    if (save_machine(m) != 0) {
        return create_error(VBOX_E_FILE_ERROR,
                            "Could not create the settings file '" + m.settings_file + "'");
    }
    // The settings file is written before the registry names it, so a failed write cannot leave an
    // entry for a file that was not created.
    if (reg) {
        ctx.registry.machine_files.push_back(m.settings_file);
        if (ctx.registry.save(ctx.home) != 0) {
            return create_error(VBOX_E_FILE_ERROR,
                                "Could not save the registry '" + ctx.home.registry_file() + "'");
        }
    }
    printf("Virtual machine '%s' is created%s.\n", name.c_str(), reg ? " and registered" : "");
    printf("UUID: %s\n", m.uuid.c_str());
    printf("Settings file: '%s'\n", m.settings_file.c_str());
    return 0;
}
