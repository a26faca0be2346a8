// The limits the client's preferences set on the VM (CPU cap, network
// bandwidth), its network cable, and its network traffic counters. Failures
// go back to the driver, which carries on; the runner has logged them.
#include <string>

#include "controller/vbox_output.h"
#include "controller/vbox_vm.h"
#include "lib/log/log_msg.h"

namespace vboxmanage {

namespace {

// "<head> \"<id>\" ": the start of every command that addresses the VM.
VBM_COMMAND machine_command(const char* subcommand, const std::string& vm_identifier) {
    VBM_COMMAND cmd;
    cmd.text(subcommand).text(" \"").value(vm_identifier).text("\" ");
    return cmd;
}

// The VM's counters matched by pattern, summed into bytes; bytes is left
// alone when the query fails.
int counter_total(const std::string& vm_identifier, const char* pattern, const char* item,
                  double& bytes) {
    VBM_COMMAND cmd = machine_command("debugvm", vm_identifier);
    cmd.text("statistics --pattern \"").text(pattern).text("\" ");
    std::string output;
    int retval = VBOX_BASE::vbm_popen(cmd, output, item, true, true);
    if (retval) return retval;
    bytes = vbox_counter_sum(output);
    return 0;
}

}  // namespace

int VBOX_VM::set_cpu_usage(int percent) {
    log_msg("Setting CPU throttle for VM. (%d%%)", percent);
    VBM_COMMAND cmd = machine_command("controlvm", vm_identifier);
    cmd.text("cpuexecutioncap ").number(percent).text(" ");
    std::string output;
    return vbm_popen(cmd, output, "CPU throttle", true, true);
}

int VBOX_VM::set_network_usage(int kilobytes_per_second) {
    if (kilobytes_per_second) {
        log_msg("Setting network throttle for VM. (%dKB)", kilobytes_per_second);
    } else {
        log_msg("Setting network throttle for VM. (1024GB)");
    }

    std::string output;
    // VirtualBox up to 4.2.0 has no bandwidth groups; its NIC speed takes 0
    // as well.
    if (!virtualbox_version_newer_than(4, 2, 0)) {
        VBM_COMMAND cmd = machine_command("modifyvm", vm_identifier);
        cmd.text("--nicspeed1 ").number(kilobytes_per_second).text(" ");
        return vbm_popen(cmd, output, "network throttle", true, true);
    }

    // The group VM creation made, named after the VM.
    VBM_COMMAND cmd = machine_command("bandwidthctl", vm_identifier);
    cmd.text("set \"").value(vm_identifier).text("_net\" ");
    if (kilobytes_per_second) {
        cmd.text("--limit ").number(kilobytes_per_second).text("K ");
        return vbm_popen(cmd, output, "network throttle (set)", true, true);
    }
    cmd.text("--limit 1024G ");
    return vbm_popen(cmd, output, "network throttle (set default value)", true, true);
}

int VBOX_VM::set_network_access(bool enabled) {
    // The driver goes by the request, not by whether the cable followed it.
    network_suspended = !enabled;

    VBM_COMMAND cmd = machine_command("modifyvm", vm_identifier);
    std::string output;
    if (enabled) {
        log_msg("Enabling network access for VM.");
        cmd.text("--cableconnected1 on ");
        return vbm_popen(cmd, output, "enable network", true, true);
    }
    log_msg("Disabling network access for VM.");
    cmd.text("--cableconnected1 off ");
    return vbm_popen(cmd, output, "disable network", true, true);
}

int VBOX_VM::network_bytes_sent(double& bytes) {
    return counter_total(vm_identifier, "/Devices/*/TransmitBytes", "get bytes sent", bytes);
}

int VBOX_VM::network_bytes_received(double& bytes) {
    return counter_total(vm_identifier, "/Devices/*/ReceiveBytes", "get bytes received", bytes);
}

}  // namespace vboxmanage
