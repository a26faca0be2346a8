// The registry file VirtualBox.xml. Our own line format:
//   vbox-sim registry 1
//   machine TAB <settings file>
//   medium TAB <uuid> TAB <type> TAB <path>
// fields escaped as in the calls log. A file without that first line, or
// with a line that does not parse, is damaged.
#include "registry.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "calls_log.h"
#include "lib/fs/file_info.h"
#include "lib/fs/file_io.h"

namespace {
// Turns the registry file into two vectors in load and writes them back whole in save; the lookups
// in between work on those copies, while machine details are read from the settings files through
// load_machine on each call. Nothing here takes a lock, so a caller that loads, changes and saves
// must hold one across all three steps, or the later save drops the other process's entry. UUIDs
// are compared after normal_uuid, and paths are made absolute before they are stored by add_medium
// or looked up.
const char* const registry_magic = "vbox-sim registry 1";
}

// The rename keeps a killed writer from leaving half a file; there is no
// fsync, because a simulated machine need not outlive a power cut and the VM
// processes rewrite their machine files ten times a second.
int write_file_atomic(const std::string& path, const std::string& text) {
    // The pid gives each process its own temporary file, and staying in the target's folder keeps
    // the rename within one file system.
    std::string tmp = path + ".tmp-" + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text, so the loop goes on from done; an error leaves
        // done short, which is how the failure is noticed below.
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += n;
    }
    bool ok = done == text.size();
    // close can still report a failed write, so it is checked before the rename puts the new text
    // in place of the good file.
    if (close(fd) != 0) ok = false;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

std::string normal_uuid(const std::string& uuid) {
    std::string u = uuid;
    // Braces go only as a pair: "{AB-1}" becomes "ab-1", while "{AB-1" keeps its brace. The size
    // check also keeps front and back off an empty string.
    if (u.size() >= 2 && u.front() == '{' && u.back() == '}') u = u.substr(1, u.size() - 2);
    for (char& c : u) c = (char)tolower((unsigned char)c);
    return u;
}

int SIM_REGISTRY::load(const SIM_HOME& home) {
    machine_files.clear();
    media.clear();
    std::string text;
    int rc = read_file_string(home.registry_file().c_str(), text);
    // A file that exists but cannot be read counts as damaged, so that it is not taken for an
    // empty registry and saved over.
    if (rc) return file_exists(home.registry_file().c_str()) ? -1 : 0;
    if (text.empty()) return 0;
    size_t nl = text.find('\n');
    if (nl == std::string::npos || text.substr(0, nl) != registry_magic) return -1;
    int retval = 0;
    for (size_t start = nl + 1; start < text.size();) {
        nl = text.find('\n', start);
        // A last line without its newline was cut off and is not trusted. Entries parsed before it
        // stay in the vectors although -1 is returned.
        if (nl == std::string::npos) return -1;
        std::vector<std::string> f = split_fields(text.substr(start, nl - start));
        start = nl + 1;
        if (f[0] == "machine" && f.size() >= 2 && !f[1].empty()) {
            machine_files.push_back(f[1]);
        } else if (f[0] == "medium" && f.size() >= 4 && !f[3].empty()) {
            // The file holds uuid, type, path but the struct uuid, path, type, hence f[3] before
            // f[2].
            media.push_back({f[1], f[3], f[2]});
        } else {
            // Reading goes on after a bad line, so the good entries are still filled in; the line
            // itself is not kept, and a save after this would lose it.
            retval = -1;
        }
    }
    return retval;
}

bool is_foreign_registry(const std::string& path) {
    std::string text;
    if (read_file_string(path.c_str(), text) || text.empty()) return false;
    // With the newline included, a first line such as "vbox-sim registry 10" counts as foreign
    // too.
    std::string magic = std::string(registry_magic) + "\n";
    return text.compare(0, magic.size(), magic) != 0;
}

int SIM_REGISTRY::save(const SIM_HOME& home) const {
    std::string text = std::string(registry_magic) + "\n";
    for (const std::string& file : machine_files) text += join_fields({"machine", file}) + "\n";
    for (const SIM_MEDIUM& m : media) {
        text += join_fields({"medium", m.uuid, m.type, m.path}) + "\n";
    }
    return write_file_atomic(home.registry_file(), text);
}

bool SIM_REGISTRY::find_machine(const std::string& name_or_uuid, SIM_MACHINE& m) const {
    std::string uuid = normal_uuid(name_or_uuid);
    // A UUID wins over a machine that happens to be named like one.
    for (int pass = 0; pass < 2; pass++) {
        for (const std::string& file : machine_files) {
            SIM_MACHINE candidate;
            // A settings file that is missing or damaged is passed over, so it does not hide the
            // other machines.
            if (load_machine(file, candidate)) continue;
            bool hit =
                pass == 0 ? normal_uuid(candidate.uuid) == uuid : candidate.name == name_or_uuid;
            if (hit) {
                m = candidate;
                return true;
            }
        }
    }
    return false;
}

bool SIM_REGISTRY::has_machine_uuid(const std::string& uuid) const {
    SIM_MACHINE m;
    // find_machine also matches names, so the UUID is compared again: a machine merely named like
    // this UUID does not count.
    return find_machine(normal_uuid(uuid), m) && normal_uuid(m.uuid) == normal_uuid(uuid);
}

std::vector<SIM_MACHINE> SIM_REGISTRY::machines() const {
    std::vector<SIM_MACHINE> all;
    for (const std::string& file : machine_files) {
        SIM_MACHINE m;
        if (load_machine(file, m) == 0) all.push_back(m);
    }
    return all;
}

SIM_MEDIUM* SIM_REGISTRY::find_medium(const std::string& path_or_uuid) {
    std::string uuid = normal_uuid(path_or_uuid);
    for (SIM_MEDIUM& m : media) {
        if (normal_uuid(m.uuid) == uuid) return &m;
    }
    std::string path = absolute_path_of(path_or_uuid);
    for (SIM_MEDIUM& m : media) {
        if (m.path == path) return &m;
    }
    return nullptr;
}

SIM_MEDIUM& SIM_REGISTRY::add_medium(const std::string& path, const std::string& type) {
    std::string abs = absolute_path_of(path);
    for (SIM_MEDIUM& m : media) {
        // An entry that is already there keeps its UUID and its type; the type argument is then
        // ignored.
        if (m.path == abs) return m;
    }
    media.push_back({new_uuid(), abs, type});
    // The reference points into the vector and holds only until media grows or shrinks.
    return media.back();
}

void SIM_REGISTRY::remove_medium(const std::string& path) {
    SIM_MEDIUM* m = find_medium(path);
    // The pointer's distance from the start gives the index: the entry at &media[2] erases begin()
    // + 2.
    if (m) media.erase(media.begin() + (m - media.data()));
}

std::vector<SIM_MACHINE> machines_using(const SIM_REGISTRY& reg, const std::string& medium_path,
                                        const std::string& except_uuid) {
    std::string path = absolute_path_of(medium_path);
    std::vector<SIM_MACHINE> users;
    for (const SIM_MACHINE& m : reg.machines()) {
        if (!except_uuid.empty() && normal_uuid(m.uuid) == normal_uuid(except_uuid)) continue;
        bool uses = false;
        for (const SIM_CONTROLLER& c : m.controllers) {
            for (const SIM_ATTACHMENT& a : c.attachments) {
                // An empty drive has no medium and is skipped first, because absolute_path_of("")
                // would give the current directory.
                if (!a.medium.empty() && absolute_path_of(a.medium) == path) uses = true;
            }
        }
        if (uses) users.push_back(m);
    }
    return users;
}

std::string new_uuid() {
    unsigned char b[16];
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && read(fd, b, sizeof(b)) == (ssize_t)sizeof(b);
    if (fd >= 0) close(fd);
    if (!ok) {
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        srandom((unsigned)(tv.tv_usec ^ tv.tv_sec ^ getpid()));
        for (unsigned char& c : b) c = (unsigned char)random();
    }
    // The low four bits stay random: 0xab becomes 0x4b here, and 0xff becomes 0xbf in the next
    // line.
    b[6] = (unsigned char)((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = (unsigned char)((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    char out[40];
    snprintf(out, sizeof(out),
             "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
             b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
             b[15]);
    return out;
}

std::string iso_time_now() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tm;
    time_t secs = tv.tv_sec;
    gmtime_r(&secs, &tm);
    char buf[64];
    strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%S", &tm);
    char frac[16];
    // Milliseconds padded to nine digits: 123456 microseconds give ".123000000".
    snprintf(frac, sizeof(frac), ".%03d000000", (int)(tv.tv_usec / 1000));
    return std::string(buf) + frac;
}

std::string absolute_path_of(const std::string& path) {
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof(cwd))) cwd[0] = 0;
        full = std::string(cwd) + "/" + full;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= full.size()) {
        size_t slash = full.find('/', start);
        if (slash == std::string::npos) slash = full.size();
        std::string part = full.substr(start, slash - start);
        if (part == "..") {
            // For "/a/b/../c" this drops b and leaves "/a/c"; at the root there is nothing to
            // drop, so "/.." stays "/". The work is on text alone: links are not followed and the
            // path need not exist.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}
