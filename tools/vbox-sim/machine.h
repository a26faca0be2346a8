// The simulated VirtualBox's picture of one machine: its settings (what the
// machine file <basefolder>/<name>/<name>.vbox holds, as VirtualBox keeps
// them), its media attachments, snapshots and run state.
#pragma once

#include <string>
#include <vector>

// Machine states as showvminfo --machinereadable names them (VMState="...").
enum SIM_STATE {
    STATE_POWEROFF,
    STATE_SAVED,
    STATE_ABORTED,
    STATE_ABORTEDSAVED,  // 7.0 and later: aborted, with the saved state kept
    STATE_STARTING,
    STATE_RUNNING,
    STATE_PAUSED,
    STATE_STOPPING,
    STATE_SAVING,
    STATE_RESTORING,
    STATE_GURUMEDITATION,
    STATE_LIVESNAPSHOTTING,
    STATE_DELETINGSNAPSHOTLIVE,
    STATE_DELETINGSNAPSHOTLIVEPAUSED,
    STATE_ONLINESNAPSHOTTING,
};

// "poweroff", "saved", "running", ... (the machine-readable names).
const char* state_name(SIM_STATE s);
// "PoweredOff", "Saved", "Running", ... (as error messages print them).
const char* state_long_name(SIM_STATE s);
bool state_from_name(const std::string& name, SIM_STATE& s);
// A VM process exists in this state (starting to onlinesnapshotting).
bool state_has_process(SIM_STATE s);

struct SIM_ATTACHMENT {
    int port = 0;
    int device = 0;
    std::string type;    // "hdd", "dvddrive", "fdd"
    std::string medium;  // absolute path; "" for an empty drive
    std::string medium_uuid;
};

struct SIM_CONTROLLER {
    std::string name;        // "Hard Disk Controller"
    std::string bus;         // --add: ide, sata, scsi, sas, floppy
    std::string controller;  // --controller: PIIX4, IntelAHCI, I82078 ...
    bool hostiocache = true;
    int portcount = 2;
    std::vector<SIM_ATTACHMENT> attachments;
};

struct SIM_SHARED_FOLDER {
    std::string name;
    std::string hostpath;
    bool writable = true;
    bool automount = false;
};

struct SIM_BANDWIDTH_GROUP {
    std::string name;
    std::string type;           // "network" or "disk"
    long long limit_bytes = 0;  // per second
};

// One NAT port-forwarding rule "name,proto,hostip,hostport,guestip,guestport".
struct SIM_NAT_RULE {
    std::string name;
    std::string proto;
    std::string host_ip;
    int host_port = 0;
    std::string guest_ip;
    int guest_port = 0;
};

struct SIM_SNAPSHOT {
    std::string uuid;
    std::string name;
    std::string description;
    std::string time_stamp;    // ISO 8601, UTC
    std::string parent_uuid;   // "" for the first
    bool online = false;       // taken of a running or paused VM: holds its state
    double guest_seconds = 0;  // the guest's progress when taken
};

struct SIM_MACHINE {
    // Identity and files.
    std::string name;
    std::string uuid;
    std::string ostype = "Other";
    std::string description;
    std::string settings_file;  // absolute path of the .vbox file
    std::string folder;         // directory holding the settings file (and Logs/)

    // Hardware.
    int memory_mb = 128;
    int cpus = 1;
    int cpu_execution_cap = 100;
    bool acpi = true;
    bool ioapic = false;
    std::string boot[4] = {"floppy", "dvd", "disk", "none"};
    bool hwvirtex = true;
    bool usb = false;
    std::string uart[2] = {"off", "off"};
    std::string lpt[2] = {"off", "off"};
    std::string audio = "none";
    std::string clipboard = "disabled";
    std::string draganddrop = "disabled";

    // First network adapter.
    std::string nic1 = "nat";  // nat, bridged, none, ...
    std::string bridgeadapter1;
    bool natdnsproxy1 = false;
    bool cableconnected1 = true;
    int nicspeed1_kbps = 0;
    std::string nic_bandwidth_group;
    std::vector<SIM_NAT_RULE> nat_rules;

    // Remote desktop.
    bool vrde = false;
    std::string vrde_port = "3389";
    std::string vrde_address;  // "" = every interface
    std::string vrde_extpack;
    std::string vrde_auth_library;
    std::string vrde_auth_type = "null";

    std::vector<SIM_CONTROLLER> controllers;
    std::vector<SIM_SHARED_FOLDER> shared_folders;
    std::vector<SIM_BANDWIDTH_GROUP> bandwidth_groups;

    // Snapshots in the order taken; current_snapshot is "" when there is none.
    std::vector<SIM_SNAPSHOT> snapshots;
    std::string current_snapshot;

    // Run state.
    SIM_STATE state = STATE_POWEROFF;
    std::string state_change_time;  // ISO 8601, UTC, nanoseconds
    int vm_pid = 0;                 // the VM process while there is one
    long long vm_start_ticks = 0;   // its start time (/proc stat field 22), against pid reuse
    double guest_seconds = 0;       // how far the guest has run (saved with the state)
    long long rx_bytes = 0;         // network counters of the running VM
    long long tx_bytes = 0;
    // A request of controlvm to the VM process: "", "pause", "resume",
    // "savestate", "poweroff".
    std::string request;
    std::string session_lock;  // non-empty while a session holds the machine
    // A snapshot phase of a running VM (livesnapshotting, onlinesnapshotting,
    // deletingsnapshotlive)
    // ends by this time (milliseconds since the epoch) in the state named
    // here, even when the command that began it was killed.
    std::string phase_return;
    long long phase_until_ms = 0;
};

// Now, in milliseconds since the epoch: the clock of phase_until_ms.
long long epoch_ms();
// The states of a snapshot taken or deleted while the VM process lives.
bool is_snapshot_phase(SIM_STATE s);
// Ends a snapshot phase that outlived its deadline. True when it did.
bool end_overdue_phase(SIM_MACHINE& m);
