// The registry (VirtualBox.xml under the home): which machine files are
// registered, and the media registry. Machines live in their own settings
// files, <basefolder>/<name>/<name>.vbox, which survive being forgotten.
#pragma once

#include <string>
#include <vector>

#include "machine.h"
#include "sim_home.h"

struct SIM_MEDIUM {
    std::string uuid;
    std::string path;  // absolute
    std::string type;  // "hdd", "dvd", "floppy"
};

struct SIM_REGISTRY {
    std::vector<std::string> machine_files;  // settings files of registered machines
    std::vector<SIM_MEDIUM> media;

    // A missing file is an empty registry. 0, or -1 when it is damaged.
    int load(const SIM_HOME& home);
    // Replaces the file whole (temporary file and rename). 0 or -1.
    int save(const SIM_HOME& home) const;

    // A registered machine by name or UUID (with or without braces).
    bool find_machine(const std::string& name_or_uuid, SIM_MACHINE& m) const;
    bool has_machine_uuid(const std::string& uuid) const;
    std::vector<SIM_MACHINE> machines() const;

    SIM_MEDIUM* find_medium(const std::string& path_or_uuid);
    // Registers the medium at its absolute path when it is not yet, with a
    // fresh UUID. The file must exist. Returns the entry.
    SIM_MEDIUM& add_medium(const std::string& path, const std::string& type);
    void remove_medium(const std::string& path);
};

// Whether the file at path is a registry vbox-sim did not write: it has
// text, and not vbox-sim's first line (a real VirtualBox's settings).
bool is_foreign_registry(const std::string& path);

// Reads and writes a machine settings file. save_machine replaces the file
// whole (temporary file and rename) and creates its folder.
int load_machine(const std::string& settings_file, SIM_MACHINE& m);
int save_machine(const SIM_MACHINE& m);

// The machines (other than `except_uuid`) that have the medium attached,
// directly or in a snapshot.
std::vector<SIM_MACHINE> machines_using(const SIM_REGISTRY& reg, const std::string& medium_path,
                                        const std::string& except_uuid = "");

// Replaces the file whole: writes "<path>.tmp-<pid>"
// and renames it over path, so a reader sees the old or the new text, never
// a part. 0 or -1.
int write_file_atomic(const std::string& path, const std::string& text);
// Lower case without braces, for comparing UUIDs.
std::string normal_uuid(const std::string& uuid);

// A new random UUID in lower-case 8-4-4-4-12 form.
std::string new_uuid();
// Now in UTC as VMStateChangeTime prints it: 2024-03-05T14:07:09.123000000.
std::string iso_time_now();
// "/a/b/../c" made absolute against the current directory and tidied.
std::string absolute_path_of(const std::string& path);
