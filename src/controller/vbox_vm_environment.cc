// What the wrapper learns about the VirtualBox installation before it touches
// a VM: VirtualBox's per-user directory, the tool's version, whether the host
// side works, the extension pack, the Guest Additions image and the first
// bridgeable interface. Every command is traced; the readers of the texts are
// in vbox_output.cc.
#include <cstdlib>
#include <string>

#include "controller/vbox_output.h"
#include "controller/vbox_script_warnings.h"
#include "controller/vbox_vm.h"
#include "lib/fs/directories.h"
#include "lib/fs/file_info.h"
#include "lib/log/log_msg.h"
#include "lib/text/error_codes.h"
#include "runtime/init_data_store.h"

namespace vboxmanage {

namespace {

// Runs a "list" command and reads the value after label: the command's result
// with a non-empty value, otherwise ERR_NOT_FOUND. value is set whenever the
// label is there, empty or not.
int list_value(const char* command, const char* item, const char* label, std::string& value) {
    std::string output;
    int retval = VBOX_BASE::vbm_popen(VBM_COMMAND(command), output, item, true, true);
    std::string found;
    if (!vbox_labelled_value(output, label, found)) return ERR_NOT_FOUND;
    value = found;
    return value.empty() ? ERR_NOT_FOUND : retval;
}

}  // namespace

int VBOX_VM::initialize() {
    APP_INIT_DATA aid;
    get_init_data(aid);

    const char* user_home = getenv("VBOX_USER_HOME");
    const char* home = getenv("HOME");
    if (user_home) {
        virtualbox_home = user_home;
    } else if (home) {
        virtualbox_home = std::string(home) + "/.VirtualBox";
    }
    // A sandboxed wrapper runs as an account whose HOME is not its own to
    // use; VirtualBox's files then live beside the project directory, and
    // every VBoxManage run that follows inherits the choice.
    if (aid.using_sandbox || !home) {
        virtualbox_home = std::string(aid.project_dir) + "/../virtualbox";
        if (!file_exists(virtualbox_home.c_str())) make_dir(virtualbox_home.c_str());
        if (setenv("VBOX_USER_HOME", virtualbox_home.c_str(), 1) != 0) {
            log_msg("Failed to modify the VBOX_USER_HOME path.");
        }
    }

    int retval = read_virtualbox_version(version_text);
    if (retval) return retval;
    // Without the image the VM is still made, with an empty medium.
    find_guest_additions(guest_additions_iso);
    return 0;
}

int VBOX_VM::read_virtualbox_version(std::string& text) {
    std::string output;
    int retval = vbm_popen(VBM_COMMAND("--version "), output, "version check", true, true);
    if (retval) return retval;
    text = vbox_version_text(output);
    return 0;
}

bool VBOX_VM::check_system_ready(std::string& message) {
    std::string output;
    int retval = vbm_popen(VBM_COMMAND("list hostinfo "), output, "host info", true, true);
    bool ready = retval == 0;

    // The checks are independent: each that applies is logged, and the last
    // one's text is the reason the driver gives.
    // The runner took the start script's warnings off the output.
    VBOX_HOST_INFO_CHECKS checks =
        vbox_host_info_checks(output, vbox_script_warning_record().last());
    if (checks.empty) {
        log_msg("WARNING: Communication with VM Hypervisor failed. (Possibly Out of Memory).");
        message = "Communication with VM Hypervisor failed. (Possibly Out of Memory).";
        ready = false;
    }
    if (checks.no_processor_count) {
        log_msg("WARNING: Communication with VM Hypervisor failed.");
        message = "Communication with VM Hypervisor failed.";
        ready = false;
    }
    // Each wording of a missing driver means the same here: no VM starts
    // until the volunteer fixes the installation.
    if (checks.driver_warning) {
        log_msg("%s", checks.driver_warning);
        log_msg("WARNING: Please update/recompile VirtualBox kernel drivers.");
        message = "Please update/recompile VirtualBox kernel drivers.";
        ready = false;
    }
    return ready;
}

bool VBOX_VM::has_extension_pack() {
    std::string output;
    int retval = vbm_popen(VBM_COMMAND("list extpacks"), output, "extpack detection", false, false);
    return retval == 0 && vbox_extension_pack_listed(output);
}

int VBOX_VM::find_guest_additions(std::string& path) {
    return list_value("list systemproperties", "guest additions",
                      "Default Guest Additions ISO:", path);
}

int VBOX_VM::find_default_interface(std::string& name) {
    // The first interface VirtualBox lists is the one used.
    return list_value("list bridgedifs", "default interface", "Name:", name);
}

}  // namespace vboxmanage
