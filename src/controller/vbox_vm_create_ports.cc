// The host ports of a new VM: NAT forwarding rules into the guest and the
// remote desktop server. Host ports that the wrapper picks are free loopback
// ports at that moment; the driver announces them to the client and keeps
// them in the checkpoint file.
#include <cstdio>
#include <string>

#include "controller/vbox_vm.h"
#include "controller/vbox_vm_create.h"
#include "lib/log/log_msg.h"
#include "lib/util/network.h"

namespace vboxmanage {
namespace creation {

namespace {

// VirtualBox's rule text: no name, tcp, the host address (loopback unless the
// rule is remote), the host port, any guest address, the guest port.
std::string nat_rule_text(const VBOX_PORT_FORWARD& rule) {
    char text[64];
    snprintf(text, sizeof(text), ",tcp,%s,%d,,%d", rule.is_remote ? "" : "127.0.0.1",
             rule.host_port, rule.guest_port);
    return text;
}

}  // namespace

int add_port_forwards(VBOX_VM& vm) {
    // The web application's rule goes last, after the job's own.
    if (vm.pf_guest_port) {
        VBOX_PORT_FORWARD rule;
        rule.guest_port = vm.pf_guest_port;
        rule.host_port = vm.pf_host_port;
        if (!rule.host_port) {
            int port = 0;
            int retval = get_free_port(false, port);
            if (retval) return retval;
            rule.host_port = port;
            vm.pf_host_port = port;
        }
        vm.port_forwards.push_back(rule);
    }

    for (const VBOX_PORT_FORWARD& rule : vm.port_forwards) {
        log_msg("forwarding host port %d to guest port %d", rule.host_port, rule.guest_port);
        VBM_COMMAND cmd = machine_head("modifyvm", vm.vm_identifier);
        cmd.text("--natpf1 \"").value(nat_rule_text(rule)).text("\" ");
        int retval = run_step(cmd, "add updated port forwarding rule");
        if (retval) return retval;
    }
    return 0;
}

int enable_remote_desktop(VBOX_VM& vm) {
    log_msg("Enabling remote desktop for VM.");
    if (!vm.has_extension_pack()) {
        // From 7.2.6 the server is part of VirtualBox itself and the pack
        // has none: a VM set to use the pack's module fails to start there,
        // so the remote desktop stays off.
        if (vm.virtualbox_version_newer_than(7, 2, 5)) {
            log_msg(
                "The extension pack of VirtualBox 7.2.6 and later has no remote desktop module, "
                "remote desktop not enabled.");
        } else {
            log_msg("Required extension pack not installed, remote desktop not enabled.");
        }
        return 0;
    }

    // A new port at every creation, whatever the checkpoint held.
    int port = 0;
    int retval = get_free_port(false, port);
    if (retval) return retval;
    vm.remote_desktop_port = port;

    // The server asks for no password, so it listens on the loopback
    // address only: the announced address is localhost:<port> anyway, and
    // nobody else on the volunteer's network may reach the VM's console.
    VBM_COMMAND cmd = machine_head("modifyvm", vm.vm_identifier);
    cmd.text("--vrde on --vrdeextpack default --vrdeauthlibrary default --vrdeauthtype null ");
    cmd.text("--vrdeport ").number(port).text(" --vrdeaddress 127.0.0.1 ");
    return run_step(cmd, "remote desktop");
}

}  // namespace creation
}  // namespace vboxmanage
