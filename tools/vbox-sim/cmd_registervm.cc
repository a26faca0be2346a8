// registervm <file.vbox>: reads a machine settings file back into the
// registry, with its settings, attachments, snapshots and saved state. A
// relative name is taken against the home, as VBoxSVC resolves it against its
// own. Success prints nothing.
#include <libgen.h>

#include <cstdio>
#include <string>
#include <vector>

#include "com_error.h"
#include "lib/fs/file_info.h"
#include "sim_context.h"
#include "vm_process.h"

namespace {

const char* const kFile = "VBoxManageMisc.cpp";

// The version's numbers without the revision ("7.0.14" of "7.0.14r161095"),
// for the source path VirtualBox prints in some messages.
std::string version_numbers(const SIM_FAULTS& f) {
    std::string v = f.version;
    size_t end = v.find_first_not_of("0123456789.");
    return end == std::string::npos ? v : v.substr(0, end);
}

int open_error(const SIM_CONTEXT& ctx, const std::string& first_line) {
    COM_ERROR e;
    e.message = first_line + "\n/home/vbox/vbox-" + version_numbers(ctx.faults) +
                "/src/VBox/Main/src-server/MachineImpl.cpp[480] (nsresult "
                "Machine::initFromSettings(VirtualBox*, const com::Utf8Str&, const com::Guid*))";
    e.code = NS_ERROR_FAILURE;
    e.component = "MachineWrap";
    e.interface = "IMachine";
    e.context_call = "OpenMachine(Bstr(a->argv[0]).raw(), machine.asOutParam())";
    e.context_line = 120;
    e.context_file = kFile;
    return print_com_error(e);
}

std::string dir_of(const std::string& path) {
    std::vector<char> buf(path.begin(), path.end());
    buf.push_back('\0');
    return dirname(buf.data());
}

// The machine's media go back into the media registry under the UUIDs the
// machine file recorded (a missing file is left out: VirtualBox registers the
// machine with the medium inaccessible).
void register_media(SIM_REGISTRY& reg, const SIM_MACHINE& m) {
    for (const SIM_CONTROLLER& c : m.controllers) {
        for (const SIM_ATTACHMENT& a : c.attachments) {
            if (a.medium.empty() || !file_exists(a.medium.c_str())) continue;
            if (reg.find_medium(a.medium)) continue;
            const char* type = a.type == "dvddrive" ? "dvd" : a.type == "fdd" ? "floppy" : "hdd";
            SIM_MEDIUM& med = reg.add_medium(a.medium, type);
            if (!a.medium_uuid.empty() && !reg.find_medium(a.medium_uuid)) {
                med.uuid = a.medium_uuid;
            }
        }
    }
}

}  // namespace

int cmd_registervm(SIM_CONTEXT& ctx, ARGS& args) {
    std::string file;
    if (!args.next(file, "settings file")) return 2;
    if (!args.done()) return unknown_option("registervm", args.peek());
    std::string path = !file.empty() && file[0] == '/' ? file : ctx.home.dir + "/" + file;
    path = absolute_path_of(path);
    if (!is_regular_file(path.c_str())) {
        return open_error(
            ctx, "Runtime error opening '" + path + "' for reading: -102(File not found.).");
    }
    SIM_MACHINE m;
    if (load_machine(path, m) != 0) {
        return open_error(ctx, "Error in '" + path + "' -- not a machine settings file.");
    }
    // A moved file is registered where it is now.
    m.settings_file = path;
    m.folder = dir_of(path);
    if (ctx.registry.has_machine_uuid(m.uuid)) {
        COM_ERROR e;
        e.message = "Cannot register the machine '" + m.name +
                    "' because a machine with the same UUID ({" + m.uuid + "}) already exists";
        e.code = VBOX_E_OBJECT_IN_USE;
        e.component = "VirtualBoxWrap";
        e.interface = "IVirtualBox";
        e.context_call = "RegisterMachine(machine)";
        e.context_line = 172;
        e.context_file = kFile;
        return print_com_error(e);
    }
    // A machine file left behind by a VM process that is gone holds no
    // session any more: VBoxSVC reads it as aborted (a saved state stays).
    if (state_has_process(m.state) && !vm_process_alive(m.vm_pid, m.vm_start_ticks)) {
        m.state = STATE_ABORTED;
        m.vm_pid = 0;
        m.vm_start_ticks = 0;
        m.request.clear();
        m.session_lock.clear();
        m.state_change_time = iso_time_now();
    }
    if (save_machine(m) != 0) {
        return open_error(ctx, "Could not save the settings file '" + path + "'");
    }
    register_media(ctx.registry, m);
    ctx.registry.machine_files.push_back(path);
    if (ctx.registry.save(ctx.home) != 0) {
        return open_error(ctx, "Could not save the registry '" + ctx.home.registry_file() + "'");
    }
    return 0;
}
