// bandwidthctl <vm> add <name> --type disk|network --limit <n>[kmgKMG],
// set <name> --limit <n>[...], remove <name>, list: the machine's bandwidth
// groups. A limit without a unit is in megabytes per second; K, M and G are
// binary bytes, k, m and g decimal bits, as VBoxManage reads them. Adding and
// removing need an unlocked machine; set also works while the VM runs, as
// VirtualBox applies a new limit at once.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "com_error.h"
#include "sim_context.h"

namespace {

// Given as the source file in the context of the errors below, in place of this file's own name.
const char* const kFile = "VBoxManageBandwidthControl.cpp";

// A null call leaves the context fields at their defaults, for errors that come from a lookup and
// not from a failed call.
int error(uint32_t code, const std::string& message, const char* call, int line) {
    COM_ERROR e;
    e.message = message;
    e.code = code;
    e.component = "BandwidthControlWrap";
    e.interface = "IBandwidthControl";
    if (call) {
        e.context_call = call;
        e.context_line = line;
        e.context_file = kFile;
    }
    return print_com_error(e);
}

// The limit in bytes per second; false for text VBoxManage refuses.
bool parse_limit(const std::string& text, long long& bytes) {
    // Requiring a digit first keeps out signs and leading spaces, which strtoll would accept.
    if (text.empty() || !isdigit(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    long long n = strtoll(text.c_str(), &end, 10);
    // Everything after the digits is the unit and has to match as a whole, so "5MB" is refused.
    std::string unit = end;
    long long factor;
    if (unit.empty() || unit == "M") {
        factor = 1024LL * 1024;
    } else if (unit == "K") {
        factor = 1024;
    } else if (unit == "G") {
        factor = 1024LL * 1024 * 1024;
    } else if (unit == "k") {
        factor = -1000;  // bits: divided by 8 below
    } else if (unit == "m") {
        factor = -1000LL * 1000;
    } else if (unit == "g") {
        factor = -1000LL * 1000 * 1000;
    } else {
        return false;
    }
    // A negative factor marks a unit of bits: "8m" is 8 * 1000000 / 8 = 1000000 bytes, while "8M"
    // is 8388608.
    bytes = factor > 0 ? n * factor : n * -factor / 8;
    return true;
}

// The pointer leads into the machine's own vector, so set can write through it. It holds only
// until a group is added or removed.
SIM_BANDWIDTH_GROUP* find_group(SIM_MACHINE& m, const std::string& name) {
    for (SIM_BANDWIDTH_GROUP& g : m.bandwidth_groups) {
        if (g.name == name) return &g;
    }
    return nullptr;
}

int group_not_found(const std::string& name) {
    return error(VBOX_E_OBJECT_NOT_FOUND, "Could not find a bandwidth group named '" + name + "'",
                 nullptr, 0);
}

int check_unlocked(const SIM_MACHINE& m) {
    // A running process and a session lock each count as locked, even without the other.
    if (!state_has_process(m.state) && m.session_lock.empty()) return 0;
    COM_ERROR e;
    e.message = "The machine '" + m.name + "' is already locked for a session (or being unlocked)";
    e.code = VBOX_E_INVALID_OBJECT_STATE;
    e.component = "MachineWrap";
    e.interface = "IMachine";
    e.context_call = "LockMachine(a->session, LockType_Write)";
    e.context_line = 249;
    e.context_file = kFile;
    return print_com_error(e);
}

// "1024 Gbytes/sec": the largest binary unit that divides the limit.
std::string limit_text(long long bytes) {
    const char* units[] = {"G", "M", "K"};
    long long sizes[] = {1024LL * 1024 * 1024, 1024LL * 1024, 1024};
    // Tries the units from the largest down: 1024 MB divides by a gigabyte and prints "1
    // Gbytes/sec", 1536 MB does not and prints "1536 Mbytes/sec", and 125 bytes fit no unit. Zero
    // would divide by all of them, so it is sent to the plain form.
    for (int i = 0; i < 3; i++) {
        if (bytes != 0 && bytes % sizes[i] == 0) {
            return std::to_string(bytes / sizes[i]) + " " + units[i] + "bytes/sec";
        }
    }
    return std::to_string(bytes) + " bytes/sec";
}

// Reads the options of add (with_type) or set. 0, or the status to exit with.
int read_options(ARGS& args, bool with_type, std::string& type, long long& bytes) {
    bool have_limit = false;
    while (!args.done()) {
        std::string text;
        // The value is checked only after the loop, so a repeated option overrides the earlier
        // one. For set this test is skipped, and --type ends as an unknown option.
        if (with_type && args.option("--type", type)) continue;
        if (args.option("--limit", text)) {
            if (!parse_limit(text, bytes)) {
                return syntax_error("bandwidthctl", "Invalid unit suffix in limit '" + text + "'");
            }
            have_limit = true;
            continue;
        }
        // When failed is set, the option's missing value has been reported and no argument is
        // left, so peek must not be reached.
        return args.failed ? 2 : unknown_option("bandwidthctl", args.peek());
    }
    // An empty type, from add without --type, is refused here as well.
    if (with_type && type != "disk" && type != "network") {
        return syntax_error("bandwidthctl", "Invalid bandwidth group type '" + type + "'");
    }
    if (!have_limit) return syntax_error("bandwidthctl", "Parameter --limit is required");
    return 0;
}

int add(SIM_MACHINE& m, const std::string& name, ARGS& args) {
    std::string type;
    long long bytes = 0;
    // Options come before the lock and the duplicate check, so a mistake in the command line is
    // reported even for a locked machine.
    if (int rc = read_options(args, true, type, bytes)) return rc;
    if (int rc = check_unlocked(m)) return rc;
    if (find_group(m, name)) {
        return error(VBOX_E_OBJECT_IN_USE, "Bandwidth group named '" + name + "' already exists",
                     "CreateBandwidthGroup(name.raw(), enmType, (LONG64)cMaxBytesPerSec)", 129);
    }
    m.bandwidth_groups.push_back({name, type, bytes});
    return 0;
}

int set(SIM_MACHINE& m, const std::string& name, ARGS& args) {
    std::string type;
    long long bytes = 0;
    // type only fills the parameter here; a group's type stays as add set it.
    if (int rc = read_options(args, false, type, bytes)) return rc;
    SIM_BANDWIDTH_GROUP* g = find_group(m, name);
    if (!g) return group_not_found(name);
    g->limit_bytes = bytes;
    return 0;
}

int remove(SIM_MACHINE& m, const std::string& name) {
    if (int rc = check_unlocked(m)) return rc;
    SIM_BANDWIDTH_GROUP* g = find_group(m, name);
    if (!g) return group_not_found(name);
    // A group the network adapter still refers to cannot go, or the machine would be left naming a
    // group that does not exist.
    if (m.nic_bandwidth_group == name) {
        return error(VBOX_E_OBJECT_IN_USE, "The bandwidth group '" + name + "' is currently in use",
                     "DeleteBandwidthGroup(name.raw())", 167);
    }
    // Subtracting the start of the vector's storage turns the pointer into the index that erase
    // needs.
    m.bandwidth_groups.erase(m.bandwidth_groups.begin() + (g - m.bandwidth_groups.data()));
    return 0;
}

void list(const SIM_MACHINE& m) {
    for (const SIM_BANDWIDTH_GROUP& g : m.bandwidth_groups) {
        printf("Name: '%s', Type: %s, Limit: %s\n", g.name.c_str(),
               g.type == "network" ? "Network" : "Disk", limit_text(g.limit_bytes).c_str());
    }
}

}  // namespace

// Works on a machine loaded for this one call: add, set and remove change only that object, and
// the save at the end makes the change last. An error returns before the save and leaves the
// stored settings as they were.
int cmd_bandwidthctl(SIM_CONTEXT& ctx, ARGS& args) {
    std::string vm, action, name;
    if (!args.next(vm, "machine name or UUID")) return 2;
    if (!args.next(action, "add, set, remove or list")) return 2;
    if (action != "add" && action != "set" && action != "remove" && action != "list") {
        return syntax_error("bandwidthctl", "Invalid parameter '" + action + "'");
    }
    // list takes no group name; the other three need one before the machine is even looked up.
    if (action != "list" && !args.next(name, "bandwidth group name")) return 2;
    SIM_MACHINE m;
    if (!load_live_machine(ctx, vm, m)) {
        return machine_not_found(vm, "FindMachine(Bstr(a->argv[0]).raw(), machine.asOutParam())",
                                 238, kFile);
    }
    int rc;
    if (action == "list") {
        // Trailing arguments are refused before anything is printed or removed; add and set leave
        // that to read_options.
        if (!args.done()) return unknown_option("bandwidthctl", args.peek());
        list(m);
        return 0;
    } else if (action == "add") {
        rc = add(m, name, args);
    } else if (action == "set") {
        rc = set(m, name, args);
    } else {
        if (!args.done()) return unknown_option("bandwidthctl", args.peek());
        rc = remove(m, name);
    }
    if (rc) return rc;
    if (save_machine(m) != 0) {
        return error(VBOX_E_FILE_ERROR,
                     "Could not save the settings file '" + m.settings_file + "'", "SaveSettings()",
                     270);
    }
    return 0;
}
