// The host ports a registered VM forwards, read from the text of
// "showvminfo --machinereadable": its NAT forwarding rules and its remote
// desktop server. Pure functions of their arguments, safe on any thread.
#pragma once

#include <string>
#include <vector>

// The host port of the first loopback tcp rule, Forwarding(n)="name,tcp,
// 127.0.0.1,<host>,<guest address>,<guest>", into guest_port whose host port
// is none of other_host_ports (the job's own rules, which may forward to
// the same guest port). 0 when there is none.
int forwarded_host_port(const std::string& info, int guest_port,
                        const std::vector<int>& other_host_ports);

// The port the remote desktop server is set to: with vrde="on", vrdeports
// when it is one port (it may be a list or a range), else vrdeport when it
// is a port (it is -1 while the VM does not run). 0 when the server is off
// or no port is given.
int remote_desktop_port_in_info(const std::string& info);
