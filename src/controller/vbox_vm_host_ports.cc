// The host ports a VM made by an earlier run forwards, as VirtualBox holds
// them in the VM's settings.
#include <string>
#include <vector>

#include "controller/vbox_vm.h"
#include "controller/vbox_vm_create.h"
#include "controller/vm_host_ports.h"

namespace vboxmanage {

int VBOX_VM::read_host_ports(int& web_port, int& desktop_port) {
    VBM_COMMAND cmd = creation::machine_head("showvminfo", vm_identifier);
    cmd.text("--machinereadable ");
    std::string output;
    int retval = vbm_popen(cmd, output, "host ports", true, false);
    if (retval) return retval;

    // The job's own rules may forward to the web application's guest port
    // too; theirs are the job file's host ports.
    std::vector<int> job_host_ports;
    for (const VBOX_PORT_FORWARD& rule : port_forwards) job_host_ports.push_back(rule.host_port);
    web_port = pf_guest_port ? forwarded_host_port(output, pf_guest_port, job_host_ports) : 0;
    desktop_port = remote_desktop_port_in_info(output);
    return 0;
}

}  // namespace vboxmanage
