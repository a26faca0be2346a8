// Creating the job's VM: the machine, its settings and devices, step by step
// in a fixed order. A failing step that matters ends creation with its code
// and leaves the half-built VM registered; the driver's failure path removes
// it. Storage, port forwarding and the remote desktop are in
// vbox_vm_create_storage.cc and vbox_vm_create_ports.cc.
#include "controller/vbox_vm_create.h"

#include <string>

#include "controller/client_version.h"
#include "controller/hardware_acceleration.h"
#include "controller/vbox_vm.h"
#include "lib/log/log_msg.h"
#include "lib/text/error_codes.h"
#include "lib/util/checked_number.h"
#include "runtime/init_data_store.h"

namespace vboxmanage {

namespace creation {

VBM_COMMAND machine_head(const char* subcommand, const std::string& vm_identifier) {
    VBM_COMMAND cmd;
    cmd.text(subcommand).text(" \"").value(vm_identifier).text("\" ");
    return cmd;
}

VBM_COMMAND& media_path(VBM_COMMAND& cmd, const std::string& slot_dir, const std::string& file) {
    return cmd.text("\"").value(slot_dir).text("/").value(file).text("\" ");
}

int run_step(const VBM_COMMAND& cmd, const char* item) {
    std::string output;
    return VBOX_BASE::vbm_popen(cmd, output, item, true, true);
}

}  // namespace creation

namespace {

using creation::machine_head;
using creation::run_step;

// A setting whose failure does not matter: the VM works either way.
void run_optional(const VBM_COMMAND& cmd, const char* item) {
    std::string output;
    VBOX_BASE::vbm_popen(cmd, output, item, false, false);
}

VBM_COMMAND modifyvm(const VBOX_VM& vm, const char* options) {
    VBM_COMMAND cmd = machine_head("modifyvm", vm.vm_identifier);
    cmd.text(options);
    return cmd;
}

// Steps 7 and 8: the first network adapter, its cable unplugged until the
// job's network choice is applied.
int set_up_network(VBOX_VM& vm) {
    int retval;
    if (vm.network_bridged_mode) {
        log_msg("Setting Network Configuration for Bridged Mode.");
        retval =
            run_step(modifyvm(vm, "--nic1 bridged --cableconnected1 off "), "set bridged mode");
        if (retval) return retval;

        // With no interface found the adapter is still set, to an empty
        // name: VirtualBox then reports the problem at start.
        std::string interface_name;
        vm.find_default_interface(interface_name);
        log_msg("Setting Bridged Interface. (%s)", interface_name.c_str());
        VBM_COMMAND cmd = machine_head("modifyvm", vm.vm_identifier);
        cmd.text("--bridgeadapter1 \"").value(interface_name).text("\" ");
        retval = run_step(cmd, "set bridged interface");
        if (retval) return retval;
    } else {
        log_msg("Setting Network Configuration for NAT.");
        retval = run_step(modifyvm(vm, "--nic1 nat --natdnsproxy1 on --cableconnected1 off "),
                          "set nat mode");
        if (retval) return retval;
    }

    if (vm.enable_network) {
        log_msg("Enabling VM Network Access.");
        return run_step(modifyvm(vm, "--cableconnected1 on "), "enable network");
    }
    log_msg("Disabling VM Network Access.");
    return run_step(modifyvm(vm, "--cableconnected1 off "), "disable network");
}

// Steps 9 to 14: devices a job never needs, off so that the guest cannot
// reach the volunteer's hardware or desktop through them.
void disable_devices(const VBOX_VM& vm) {
    log_msg("Disabling USB Support for VM.");
    run_optional(modifyvm(vm, "--usb off "), "modifyusb");
    log_msg("Disabling COM Port Support for VM.");
    run_optional(modifyvm(vm, "--uart1 off --uart2 off "), "modifycom");
    log_msg("Disabling LPT Port Support for VM.");
    run_optional(modifyvm(vm, "--lpt1 off --lpt2 off "), "modifylpt");
    log_msg("Disabling Audio Support for VM.");
    run_optional(modifyvm(vm, "--audio none "), "modifyaudio");
    log_msg("Disabling Clipboard Support for VM.");
    run_optional(modifyvm(vm, "--clipboard disabled "), "modifyclipboard");
    log_msg("Disabling Drag and Drop Support for VM.");
    run_optional(modifyvm(vm, "--draganddrop disabled "), "modifydragdrop");
}

// Step 15: -178 for a 64-bit guest that cannot have acceleration.
int set_up_acceleration(const VBOX_VM& vm, const APP_INIT_DATA& aid) {
    HARDWARE_ACCELERATION_INPUT in;
    in.p_features = aid.host_info.p_features;
    in.client_major = aid.major_version;
    in.client_minor = aid.minor_version;
    in.client_release = aid.release;
    in.vm_extensions_disabled = aid.vm_extensions_disabled;
    in.vm_cpu_count = vm.vm_cpu_count;
    in.os_name = vm.os_name;
    HARDWARE_ACCELERATION_DECISION d = hardware_acceleration_decision(in);
    for (const std::string& line : d.log_lines) log_msg("%s", line.c_str());
    if (d.invalid_configuration) return ERR_INVALID_PARAM;
    if (!d.turn_off()) return 0;
    return run_step(modifyvm(vm, "--hwvirtex off "), "VT-x/AMD-V support");
}

// Steps 1 to 15: the machine and its settings.
int create_machine(VBOX_VM& vm, const std::string& slot_dir, const APP_INIT_DATA& aid) {
    VBM_COMMAND create;
    create.text("createvm --name \"").value(vm.vm_identifier).text("\" --basefolder \"");
    create.value(slot_dir).text("\" --ostype \"").value(vm.os_name).text("\" --register");
    int retval = run_step(create, "create");
    if (retval) return retval;

    VBM_COMMAND description = machine_head("modifyvm", vm.vm_identifier);
    description.text("--description \"").value(vm.vm_description).text("\" ");
    run_optional(description, "modifydescription");

    // Whole megabytes: VirtualBox takes no fraction.
    int memory_mb = saturated_int(vm.memory_size_mb);
    log_msg("Setting Memory Size for VM. (%dMB)", memory_mb);
    VBM_COMMAND memory = machine_head("modifyvm", vm.vm_identifier);
    memory.text("--memory ").number(memory_mb).text(" ");
    retval = run_step(memory, "modifymem");
    if (retval) return retval;

    log_msg("Setting CPU Count for VM. (%s)", vm.vm_cpu_count.c_str());
    VBM_COMMAND cpus = machine_head("modifyvm", vm.vm_identifier);
    cpus.text("--cpus ").value(vm.vm_cpu_count).text(" ");
    retval = run_step(cpus, "modifycpu");
    if (retval) return retval;

    log_msg("Setting Chipset Options for VM.");
    retval = run_step(modifyvm(vm, "--acpi on --ioapic on "), "modifychipset");
    if (retval) return retval;

    log_msg("Setting Boot Options for VM.");
    retval =
        run_step(modifyvm(vm, "--boot1 disk --boot2 dvd --boot3 none --boot4 none "), "modifyboot");
    if (retval) return retval;

    retval = set_up_network(vm);
    if (retval) return retval;
    disable_devices(vm);
    return set_up_acceleration(vm, aid);
}

}  // namespace

int VBOX_VM::create_vm() {
    APP_INIT_DATA aid;
    get_init_data(aid);
    std::string slot_dir;
    slot_directory(slot_dir);

    log_msg("Create VM. (%s, slot#%d)", vm_base_name.c_str(), aid.slot);
    vm_identifier = vm_base_name;
    // The contextualization layout needs three ports on one controller,
    // which the default IDE controller cannot give.
    if (enable_isocontextualization && vm_disk_controller_model == "PIIX4") {
        log_msg("Updating drive controller type and model for desired configuration.");
        vm_disk_controller_type = "sata";
        vm_disk_controller_model = "IntelAHCI";
    }

    int retval = create_machine(*this, slot_dir, aid);
    if (retval) return retval;
    retval = creation::add_storage(*this, slot_dir);
    if (retval) return retval;

    // Bandwidth groups came after 4.2.0; the group is made unlimited here and
    // limited later from the client's preferences.
    if (virtualbox_version_newer_than(4, 2, 0)) {
        log_msg("Adding network bandwidth throttle group to VM. (Defaulting to 1024GB)");
        VBM_COMMAND group = machine_head("bandwidthctl", vm_identifier);
        group.text("add \"").value(vm_identifier).text("_net\" --type network --limit 1024G ");
        retval = run_step(group, "network throttle group (add)");
        if (retval) return retval;

        // A group limits only the adapters put into it; VirtualBox refuses a
        // group that does not exist yet, so this comes after the add.
        VBM_COMMAND member = machine_head("modifyvm", vm_identifier);
        member.text("--nicbandwidthgroup1 \"").value(vm_identifier).text("_net\" ");
        retval = run_step(member, "network throttle group (attach)");
        if (retval) return retval;
    }

    if (enable_network) {
        retval = creation::add_port_forwards(*this);
        if (retval) return retval;
    }
    if (enable_remotedesktop) {
        retval = creation::enable_remote_desktop(*this);
        if (retval) return retval;
    }

    if (!enable_shared_directory) return 0;
    log_msg("Enabling shared directory for VM.");
    VBM_COMMAND shared;
    shared.text("sharedfolder add \"").value(vm_identifier).text("\" --name \"shared\" ");
    shared.text("--hostpath \"").value(slot_dir).text("/shared\"");
    return run_step(shared, "enable shared dir");
}

}  // namespace vboxmanage
