// VBOX_JOB: the job description of vbox_job.xml, written by the project that
// publishes the job. It says how the VM is built, how long the job runs, how
// often it may checkpoint, and which files in shared/ the guest uses to talk
// to the wrapper. The VM controller derives from it (VBOX_BASE : VBOX_JOB), so
// every controller operation sees these fields as its own.
//
// The file: a root vbox_job holding the elements below in any order. A single
// value given twice keeps the second; list elements keep the file's order.
// Flags are <name/> or a nonzero integer (<name>0</name> is false).
#pragma once

#include <string>
#include <vector>

#include "job/vbox_intermediate_upload.h"
#include "job/vbox_port_forward.h"

struct XML_READER;

// The highest port a port_forward's nports expansion steps up to.
constexpr int VBOX_MAX_PORT = 65535;

struct VBOX_JOB {
    std::string os_name;                   // VirtualBox guest OS type
    std::string vm_disk_controller_type;   // storage controller type, "ide"
    std::string vm_disk_controller_model;  // storage controller chipset, "PIIX4"
    double memory_size_mb;                 // VM memory; 0 = unset

    bool enable_murv_dataformat;  // floppy gets NAME=value lines; a finished job writes `output`
    bool enable_isocontextualization;    // attach vm_isocontext.iso
    bool enable_cache_disk;              // attach the second disk vm_cache.vdi
    bool enable_network;                 // network access, port forwards, network suspension
    bool network_bridged_mode;           // bridged networking instead of NAT
    bool enable_shared_directory;        // create shared/ and map it into the VM
    bool enable_floppyio;                // floppy image used as a channel
    bool enable_remotedesktop;           // the VM's remote desktop
    bool enable_gbac;                    // read and kept only
    bool enable_graphics_support;        // graphics_status.xml every second
    bool enable_vm_savestate_usage;      // a quit saves the VM's state instead of powering off
    bool disable_automatic_checkpoints;  // snapshots neither taken nor restored

    double job_duration;  // seconds; 0 = none, else the job succeeds after this elapsed time
    std::string fraction_done_filename;              // file in shared/ with the fraction done
    int pf_guest_port;                               // guest port of the web application; 0 = none
    int pf_host_port;                                // its host port; 0 = chosen at VM creation
    std::vector<VBOX_PORT_FORWARD> port_forwards;    // element port_forward, expanded
    double minimum_checkpoint_interval;              // seconds between checkpoints, 600
    std::vector<std::string> copy_to_shared;         // slot files copied into shared/
    std::vector<std::string> trickle_trigger_files;  // element trickle_trigger_file
    std::vector<VBOX_INTERMEDIATE_UPLOAD> intermediate_upload_files;  // intermediate_upload_file
    std::string completion_trigger_file;      // file in shared/ that ends the job
    std::string temporary_exit_trigger_file;  // file in shared/ that asks for a temporary exit

    VBOX_JOB();
    virtual ~VBOX_JOB();

    // Back to the defaults, except copy_to_shared and trickle_trigger_files,
    // which are left as they are.
    void clear();

    // Reads the job file: the logical name vbox_job.xml in the current
    // directory, resolved to its physical path (a link file left by the
    // client may point elsewhere). 0; -108 (ERR_FOPEN, logged) when the file
    // cannot be opened; -112 (ERR_XML_PARSE) when the root is not vbox_job or
    // the input ends before </vbox_job>. Fields read before a failure keep
    // their values. Unknown elements, stray text and values that do not
    // convert are logged item by item and passed over.
    int parse();

    // The same over a reader positioned at the start of a document.
    int parse(XML_READER& xp);

  private:
    // Appends the rules one port_forward element stands for.
    void add_port_forward(const VBOX_PORT_FORWARD& rule);
    bool parse_value(XML_READER& xp);
};
