// VBOX_PORT_FORWARD: one forwarded port of the VM's NAT interface, as a job
// file's port_forward element gives it:
//   <port_forward>
//       <host_port>5000</host_port>
//       <guest_port>5000</guest_port>
//       <is_remote/>
//       <nports>3</nports>
//   </port_forward>
#pragma once

struct XML_READER;

struct VBOX_PORT_FORWARD {
    int host_port;   // port on the host
    int guest_port;  // port in the guest
    bool is_remote;  // the host port is open to other hosts, not only this one
    int nports;      // number of consecutive ports; 0 = one

    VBOX_PORT_FORWARD() { clear(); }

    // All four fields 0 or false.
    void clear();

    // Reads the rest of one port_forward element whose start tag xp has just
    // read, through its end tag. Items it does not know (text too) are logged
    // and passed over. 0; -112 (ERR_XML_PARSE) when the input ends first, or
    // when host_port or guest_port is missing or 0 (logged). Fields read keep
    // their values in every case.
    int parse(XML_READER& xp);
};
