// Start-up, from the first instruction to a hypervisor known to be usable:
// the runtime, the init data, the controller, the command line and the
// checks of the VirtualBox installation and the client's configuration.
#include "driver/startup.h"

#include "controller/vbox_vm.h"
#include "diagnostics/diagnostics.h"
#include "driver/checkpoint_offset.h"
#include "driver/exit_paths.h"
#include "driver/startup_steps.h"
#include "lib/fs/file_info.h"
#include "lib/log/log_msg.h"
#include "runtime/init_data_store.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"
#include "runtime/trickle_messages.h"
#include "tessaron_version.h"

namespace {

// VirtualBox releases whose command-line tool the wrapper cannot work with.
const char* const INCOMPATIBLE_VERSIONS[] = {"4.2.6", "4.2.18", "4.3.0"};

void start_runtime(DRIVER_STATE& state) {
    init_diagnostics(DIAG_DEFAULT_FLAGS);
    // The runtime only records the client's requests; the driver acts on
    // them and sends its own status reports, which carry the VM's figures.
    RUNTIME_OPTIONS options;
    options.primary_process = 1;
    options.watch_client = 1;
    options.accept_control_requests = 1;
    init_options(options);
    log_msg("tessaron (%d.%d.%d): starting", TESSARON_VERSION_MAJOR, TESSARON_VERSION_MINOR,
            TESSARON_VERSION_PATCH);
    announce_waiting_trickle_up();
    load_init_data();
    get_init_data(state.init_data);
}

bool incompatible_version(const std::string& version_text) {
    for (const char* version : INCOMPATIBLE_VERSIONS) {
        if (version_text.find(version) != std::string::npos) return true;
    }
    return false;
}

// The installation and the client's settings; each failure asks for a
// restart a day later, since none of them is the job's fault.
void check_hypervisor(DRIVER_STATE& state) {
    VBOX_BASE& vm = *state.vm;
    const APP_INIT_DATA& aid = state.init_data;
    if (vm.initialize()) {
        log_msg("Could not detect VM Hypervisor. Rescheduling execution for a later date.");
        end_temporarily(DRIVER_TEMPORARY_EXIT_DELAY, "Detection of VM Hypervisor failed.");
    }
    if (!vm.version_text.empty()) log_msg("Detected: %s", vm.version_text.c_str());
    std::string app_info = std::string(aid.project_dir) + "/app_info.xml";
    if (file_exists(app_info.c_str())) log_msg("Detected: Anonymous Platform Enabled");
    if (aid.using_sandbox) log_msg("Detected: Sandbox Configuration Enabled");
    if (aid.vbox_window || is_standalone()) {
        log_msg("Detected: Headless Mode Disabled");
        vm.headless = false;
    }
    if (aid.using_sandbox && aid.vbox_window) {
        log_msg("Invalid configuration detected.");
        log_msg(
            "NOTE: VELTO cannot be installed as a service and run VirtualBox in headfull mode at "
            "the same time.");
        end_temporarily(DRIVER_TEMPORARY_EXIT_DELAY, "Incompatible configuration detected.");
    }
    if (incompatible_version(vm.version_text)) {
        log_msg("Incompatible version of VirtualBox detected. Please upgrade to a later version.");
        end_temporarily(DRIVER_TEMPORARY_EXIT_DELAY,
                        "Incompatible version of VirtualBox detected; please upgrade.", true);
    }
    std::string message;
    if (!vm.check_system_ready(message)) {
        log_msg(
            "Could not communicate with VM Hypervisor. Rescheduling execution for a later date.");
        end_temporarily(DRIVER_TEMPORARY_EXIT_DELAY, message.empty() ? nullptr : message.c_str());
    }
}

}  // namespace

int start_up(int argc, char** argv, DRIVER_STATE& state) {
    start_runtime(state);
    state.vm = std::make_unique<vboxmanage::VBOX_VM>();
    read_command_line(argc, argv, state.options);
    if (state.options.option_register_only) state.vm->register_only = true;
    seed_random_generator();
    state.checkpoint_offset = draw_checkpoint_offset();
    log_trickle_feature(state.options.trickle_period);
    check_hypervisor(state);

    int retval = start_up_job(state);
    if (retval) return retval;
    return start_up_vm(state);
}
