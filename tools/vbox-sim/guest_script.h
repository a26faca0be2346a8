// The scriptable guest: what the simulated guest does, and when, in guest
// run time (seconds the VM has been running, pauses excluded, carried over a
// saved state or a restored snapshot).
//
// Where it is found: the file named by $VBOX_SIM_GUEST_SCRIPT in the
// environment startvm ran with, else vbox-sim-guest.txt in the machine's
// base folder (the folder holding the VM folder: the slot). No script is a
// guest that idles at the default CPU demand until it is stopped.
//
// Format: one statement per line; blank lines and lines starting with '#'
// are ignored.
//   cpu <percent>            the guest's CPU demand (0-100, default 5); the VM
//                            process burns demand x execution cap / 100
//   child <percent>          the VM process runs a child process burning that
//                            share (0-100, not capped)
//   net <rx> <tx>            network bytes per second received and sent while
//                            the cable is connected (default 200000 50000)
//   at <s> write <file> <text>    replace <file> in the shared folder "shared"
//   at <s> append <file> <text>   append to it (created when missing)
//   at <s> log <text>        a "VMMDev: Guest Log: <text>" line in VBox.log
//   at <s> floppy-to <file>  copy what the host wrote on the floppy (bytes
//                            0..14334 up to the first NUL) into <file> and
//                            clear the host's flag byte (28670)
//   at <s> shutdown <code>   the guest powers off; the VM process exits <code>
//   at <s> crash             the VM process dies: state aborted
//   at <s> guru              guru meditation: state gurumeditation
//   at <s> oom               a "Guest Log: EXIT_OUT_OF_MEMORY" line
//   at <s> thread            the VM process starts one more thread, which
//                            sets itself to the nice value the process
//                            started with
// <s> is a decimal number of guest seconds. <file> is relative to the shared
// folder and may not contain "..". In <text>, \n, \t and \\ stand for a line
// feed, a tab and a backslash; nothing else is added (no final newline).
// Files are written through a temporary file and a rename, so a reader never
// sees half a file. Actions due at the same time run in file order.
#pragma once

#include <string>
#include <vector>

struct GUEST_ACTION {
    double at = 0;
    std::string kind;   // write, append, log, floppy-to, shutdown, crash, guru, oom, thread
    std::string file;   // write, append, floppy-to
    std::string text;   // write, append, log (escapes decoded)
    int exit_code = 0;  // shutdown
    int line = 0;       // its line in the script
};

struct GUEST_SCRIPT {
    double cpu_percent = 5;
    double child_percent = 0;
    double net_rx_per_s = 200000;
    double net_tx_per_s = 50000;
    std::vector<GUEST_ACTION> actions;  // sorted by time, file order kept
};

// Parses the script text. 0, or -1 with "line <n>: <what>" in error for the
// first bad line (the statements before it are kept in script).
int parse_guest_script(const std::string& text, GUEST_SCRIPT& script, std::string& error);

// The script file for a VM: $VBOX_SIM_GUEST_SCRIPT, else
// <base_folder>/vbox-sim-guest.txt. "" when neither exists.
std::string find_guest_script(const std::string& base_folder);

// The actions due when guest time moves from `from` to `to`: at in (from, to],
// and at == from too when `first` (the guest's boot, so an action at 0 runs).
std::vector<const GUEST_ACTION*> due_actions(const GUEST_SCRIPT& script, double from, double to,
                                             bool first);

// Writes (or appends) text to <shared_dir>/<file> through a temporary file
// and a rename. 0, or -1 when the name is not allowed or a write fails.
int guest_write_file(const std::string& shared_dir, const std::string& file,
                     const std::string& text, bool append);

// Reads the host-to-guest area of the floppy image, copies it into
// <shared_dir>/<file> and clears flag byte 28670 of the image. 0 or -1.
int guest_floppy_to(const std::string& floppy_image, const std::string& shared_dir,
                    const std::string& file);

// Floppy layout shared with the host side.
constexpr long FLOPPY_HOST_AREA_SIZE = 14335;  // bytes 0..14334
constexpr long FLOPPY_HOST_FLAG = 28670;
