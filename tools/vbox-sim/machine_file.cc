// The machine settings file <basefolder>/<name>/<name>.vbox. Our own
// line format (VirtualBox writes XML; nothing outside vbox-sim reads it):
//   vbox-sim machine 1
//   <key> TAB <value>                         one line per setting
//   controller TAB name TAB bus TAB model TAB hostiocache TAB portcount
//   attachment TAB port TAB device TAB type TAB medium TAB uuid   (of the
//                                             controller line above it)
//   sharedfolder TAB name TAB hostpath TAB writable TAB automount
//   bandwidthgroup TAB name TAB type TAB limit
//   natrule TAB name TAB proto TAB hostip TAB hostport TAB guestip TAB guestport
//   snapshot TAB uuid TAB name TAB description TAB time TAB parent TAB
//            online TAB guest_seconds
// Fields are escaped as in the calls log (calls_log.h). Unknown keys are
// skipped, so an older simulator reads a newer file.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "calls_log.h"
#include "lib/fs/file_io.h"
#include "registry.h"

namespace {
// load_machine compares the first line with this exactly, so changing it makes existing files
// unreadable.
const char* const file_magic = "vbox-sim machine 1";

// Ties a key in the file to a member of SIM_MACHINE. machine_text and read_line both walk these
// tables, so a plain setting added as one row is written and read alike.
struct STRING_KEY {
    const char* key;
    std::string SIM_MACHINE::*field;
};
// The key texts are part of the file format. After a rename the old line is skipped as unknown and
// the setting falls back to its default.
const STRING_KEY string_keys[] = {
    {"name", &SIM_MACHINE::name},
    {"uuid", &SIM_MACHINE::uuid},
    {"ostype", &SIM_MACHINE::ostype},
    {"description", &SIM_MACHINE::description},
    {"audio", &SIM_MACHINE::audio},
    {"clipboard", &SIM_MACHINE::clipboard},
    {"draganddrop", &SIM_MACHINE::draganddrop},
    {"nic1", &SIM_MACHINE::nic1},
    {"bridgeadapter1", &SIM_MACHINE::bridgeadapter1},
    {"nic_bandwidth_group", &SIM_MACHINE::nic_bandwidth_group},
    {"vrde_port", &SIM_MACHINE::vrde_port},
    {"vrde_address", &SIM_MACHINE::vrde_address},
    {"vrde_extpack", &SIM_MACHINE::vrde_extpack},
    {"vrde_auth_library", &SIM_MACHINE::vrde_auth_library},
    {"vrde_auth_type", &SIM_MACHINE::vrde_auth_type},
    {"current_snapshot", &SIM_MACHINE::current_snapshot},
    {"state_change_time", &SIM_MACHINE::state_change_time},
    {"request", &SIM_MACHINE::request},
    {"session_lock", &SIM_MACHINE::session_lock},
    {"phase_return", &SIM_MACHINE::phase_return},
};

struct INT_KEY {
    const char* key;
    int SIM_MACHINE::*field;
};
const INT_KEY int_keys[] = {
    {"memory_mb", &SIM_MACHINE::memory_mb},
    {"cpus", &SIM_MACHINE::cpus},
    {"cpu_execution_cap", &SIM_MACHINE::cpu_execution_cap},
    {"nicspeed1_kbps", &SIM_MACHINE::nicspeed1_kbps},
    {"vm_pid", &SIM_MACHINE::vm_pid},
};

// Kept apart from the int table because these values can outgrow 32 bits: milliseconds since the
// epoch are already above 10^12.
struct LONG_KEY {
    const char* key;
    long long SIM_MACHINE::*field;
};
const LONG_KEY long_keys[] = {
    {"vm_start_ticks", &SIM_MACHINE::vm_start_ticks},
    {"rx_bytes", &SIM_MACHINE::rx_bytes},
    {"tx_bytes", &SIM_MACHINE::tx_bytes},
    {"phase_until_ms", &SIM_MACHINE::phase_until_ms},
};

struct BOOL_KEY {
    const char* key;
    bool SIM_MACHINE::*field;
};
// Written as "1" or "0". When read, only "1" is true and any other text is false.
const BOOL_KEY bool_keys[] = {
    {"acpi", &SIM_MACHINE::acpi},
    {"ioapic", &SIM_MACHINE::ioapic},
    {"hwvirtex", &SIM_MACHINE::hwvirtex},
    {"usb", &SIM_MACHINE::usb},
    {"natdnsproxy1", &SIM_MACHINE::natdnsproxy1},
    {"cableconnected1", &SIM_MACHINE::cableconnected1},
    {"vrde", &SIM_MACHINE::vrde},
};

std::string num(double d) {
    char buf[64];
    // 17 significant digits are enough to get the same double back from atof; 0.1 is written as
    // 0.10000000000000001.
    snprintf(buf, sizeof(buf), "%.17g", d);
    return buf;
}

std::string dirname_of(const std::string& path) {
    // "/a/b.vbox" gives "/a", "/b.vbox" gives "/", and a bare "b.vbox" gives ".".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void add(std::string& out, const std::vector<std::string>& fields) {
    // Every record needs its newline, the last one too: load_machine takes a line without one as a
    // sign that the file was cut short.
    out += join_fields(fields) + "\n";
}

// settings_file and folder are left out, because load_machine derives them from the path it is
// given.
std::string machine_text(const SIM_MACHINE& m) {
    std::string out = std::string(file_magic) + "\n";
    for (const STRING_KEY& k : string_keys) add(out, {k.key, m.*k.field});
    for (const INT_KEY& k : int_keys) add(out, {k.key, std::to_string(m.*k.field)});
    for (const LONG_KEY& k : long_keys) add(out, {k.key, std::to_string(m.*k.field)});
    for (const BOOL_KEY& k : bool_keys) add(out, {k.key, m.*k.field ? "1" : "0"});
    add(out, {"guest_seconds", num(m.guest_seconds)});
    add(out, {"state", state_name(m.state)});
    add(out, {"boot", m.boot[0], m.boot[1], m.boot[2], m.boot[3]});
    add(out, {"uart", m.uart[0], m.uart[1]});
    add(out, {"lpt", m.lpt[0], m.lpt[1]});
    for (const SIM_CONTROLLER& c : m.controllers) {
        add(out, {"controller", c.name, c.bus, c.controller, c.hostiocache ? "1" : "0",
                  std::to_string(c.portcount)});
        // Must directly follow its controller's line. The attachment record names no controller,
        // so read_line adds it to the latest one.
        for (const SIM_ATTACHMENT& a : c.attachments) {
            add(out, {"attachment", std::to_string(a.port), std::to_string(a.device), a.type,
                      a.medium, a.medium_uuid});
        }
    }
    for (const SIM_SHARED_FOLDER& f : m.shared_folders) {
        add(out,
            {"sharedfolder", f.name, f.hostpath, f.writable ? "1" : "0", f.automount ? "1" : "0"});
    }
    for (const SIM_BANDWIDTH_GROUP& g : m.bandwidth_groups) {
        add(out, {"bandwidthgroup", g.name, g.type, std::to_string(g.limit_bytes)});
    }
    for (const SIM_NAT_RULE& r : m.nat_rules) {
        add(out, {"natrule", r.name, r.proto, r.host_ip, std::to_string(r.host_port), r.guest_ip,
                  std::to_string(r.guest_port)});
    }
    for (const SIM_SNAPSHOT& s : m.snapshots) {
        add(out, {"snapshot", s.uuid, s.name, s.description, s.time_stamp, s.parent_uuid,
                  s.online ? "1" : "0", num(s.guest_seconds)});
    }
    return out;
}

// One line into m; false when a known key has too few fields.
bool read_line(const std::vector<std::string>& f, SIM_MACHINE& m) {
    const std::string& key = f[0];
    size_t n = f.size();
    for (const STRING_KEY& k : string_keys) {
        // The count is tested first, so f[1] is not touched on a short line. The comma expression
        // then stores the value and yields true, whatever the value is.
        if (key == k.key) return n >= 2 && (m.*k.field = f[1], true);
    }
    for (const INT_KEY& k : int_keys) {
        // atoi does not report errors: text that is not a number becomes 0 and the line still
        // counts as read.
        if (key == k.key) return n >= 2 && (m.*k.field = atoi(f[1].c_str()), true);
    }
    for (const LONG_KEY& k : long_keys) {
        if (key == k.key) return n >= 2 && (m.*k.field = atoll(f[1].c_str()), true);
    }
    for (const BOOL_KEY& k : bool_keys) {
        if (key == k.key) return n >= 2 && (m.*k.field = f[1] == "1", true);
    }
    if (key == "guest_seconds") return n >= 2 && (m.guest_seconds = atof(f[1].c_str()), true);
    // An unknown state name makes the line fail, and with it the whole load, unlike an unknown
    // key.
    if (key == "state") return n >= 2 && state_from_name(f[1], m.state);
    if (key == "boot") {
        // Copies as many entries as the line has. With "boot" and one value, n is 2, boot[0] is
        // set and the result is false, so the caller drops the partly filled machine.
        for (size_t i = 0; i < 4 && i + 1 < n; i++) m.boot[i] = f[i + 1];
        return n >= 5;
    }
    if (key == "uart" || key == "lpt") {
        std::string* ports = key == "uart" ? m.uart : m.lpt;
        for (size_t i = 0; i < 2 && i + 1 < n; i++) ports[i] = f[i + 1];
        return n >= 3;
    }
    if (key == "controller") {
        // Six is the key plus five fields. Further fields are ignored, here and in the other
        // records.
        if (n < 6) return false;
        SIM_CONTROLLER c;
        c.name = f[1];
        c.bus = f[2];
        c.controller = f[3];
        c.hostiocache = f[4] == "1";
        c.portcount = atoi(f[5].c_str());
        m.controllers.push_back(c);
        return true;
    }
    if (key == "attachment") {
        // An attachment before the first controller has no owner, and back() on an empty vector
        // would be undefined.
        if (n < 6 || m.controllers.empty()) return false;
        SIM_ATTACHMENT a;
        a.port = atoi(f[1].c_str());
        a.device = atoi(f[2].c_str());
        a.type = f[3];
        a.medium = f[4];
        a.medium_uuid = f[5];
        m.controllers.back().attachments.push_back(a);
        return true;
    }
    if (key == "sharedfolder") {
        if (n < 5) return false;
        // The braces fill the members in the order they are declared. Swapping writable and
        // automount in the struct would still compile but exchange their values.
        m.shared_folders.push_back({f[1], f[2], f[3] == "1", f[4] == "1"});
        return true;
    }
    if (key == "bandwidthgroup") {
        if (n < 4) return false;
        m.bandwidth_groups.push_back({f[1], f[2], atoll(f[3].c_str())});
        return true;
    }
    if (key == "natrule") {
        if (n < 7) return false;
        // Also filled by position: fields 4 and 6 are the host and guest ports, the two numbers
        // among the strings.
        m.nat_rules.push_back({f[1], f[2], f[3], atoi(f[4].c_str()), f[5], atoi(f[6].c_str())});
        return true;
    }
    if (key == "snapshot") {
        if (n < 8) return false;
        SIM_SNAPSHOT s;
        s.uuid = f[1];
        s.name = f[2];
        s.description = f[3];
        s.time_stamp = f[4];
        s.parent_uuid = f[5];
        s.online = f[6] == "1";
        s.guest_seconds = atof(f[7].c_str());
        // The order of the lines is the order in which the snapshots were taken; nothing sorts
        // them later.
        m.snapshots.push_back(s);
        return true;
    }
    return true;
}
}  // namespace

// Returns 0, or -1 with m unchanged when the file cannot be read, has the wrong first line, is cut
// short, has a bad record or lacks a name or uuid.
int load_machine(const std::string& settings_file, SIM_MACHINE& m) {
    std::string text;
    if (read_file_string(settings_file.c_str(), text)) return -1;
    size_t nl = text.find('\n');
    if (nl == std::string::npos || text.substr(0, nl) != file_magic) return -1;
    // Filling a fresh machine keeps m intact on failure. It also gives settings absent from the
    // file their defaults, and stops controllers or snapshots from piling up on those already in
    // m.
    SIM_MACHINE loaded;
    size_t start = nl + 1;
    while (start < text.size()) {
        nl = text.find('\n', start);
        if (nl == std::string::npos) return -1;  // cut short
        std::vector<std::string> fields = split_fields(text.substr(start, nl - start));
        // Empty lines are skipped, while one bad record rejects the whole file.
        if (!fields[0].empty() && !read_line(fields, loaded)) return -1;
        start = nl + 1;
    }
    if (loaded.name.empty() || loaded.uuid.empty()) return -1;
    // Taken from the path just read, so a file that was moved gets its new location. The folder is
    // derived from it and has to come second.
    loaded.settings_file = absolute_path_of(settings_file);
    loaded.folder = dirname_of(loaded.settings_file);
    m = loaded;
    return 0;
}

// m.settings_file must be set beforehand, as it decides both the directories made and the file
// written.
int save_machine(const SIM_MACHINE& m) {
    std::string dir = dirname_of(m.settings_file);
    // Creates the parents from the top down: for "/a/b" it makes "/a", then "/a/b". Starting at 1
    // skips the leading slash, and the round with i equal to the size handles the last directory.
    for (size_t i = 1; i <= dir.size(); i++) {
        if (i < dir.size() && dir[i] != '/') continue;
        // The result is ignored because mkdir also fails for directories that exist. If one really
        // could not be made, the write below fails and its result is returned.
        mkdir(dir.substr(0, i).c_str(), 0777);
    }
    return write_file_atomic(m.settings_file, machine_text(m));
}
