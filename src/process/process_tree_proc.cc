/*
 * Opens files under a given proc directory afresh on each call and keeps nothing between calls.
 * Short files go through read_head into a fixed stack buffer, while read_proc_file grows a string
 * for longer texts. A process can end between two calls, so failures come back as false, -1 or
 * nothing appended.
 */
#include "process/process_tree_proc.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "process/process_tree_text.h"

namespace {

// Up to size - 1 bytes of path into buf, NUL-terminated; the byte count, or
// -1 when it cannot be opened.
ssize_t read_head(const std::string& path, char* buf, size_t size) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t used = 0;
    // One byte stays free for the NUL, so a 64-byte buffer takes at most 63. A read error ends the
    // loop as end of file does and shows as a short or zero count, not as -1.
    while (used + 1 < size) {
        ssize_t n = read(fd, buf + used, size - 1 - used);
        if (n <= 0) break;
        used += static_cast<size_t>(n);
    }
    close(fd);
    buf[used] = 0;
    return static_cast<ssize_t>(used);
}

std::string pid_path(const std::string& proc_dir, int pid, const char* name) {
    return proc_dir + "/" + std::to_string(pid) + "/" + name;
}

}  // namespace

bool read_stat_line(const std::string& proc_dir, int pid, std::string& line) {
    char buf[1024];
    ssize_t n = read_head(pid_path(proc_dir, pid, "stat"), buf, sizeof(buf));
    if (n <= 0) return false;
    const char* newline = strchr(buf, '\n');
    line.assign(buf, newline ? static_cast<size_t>(newline - buf + 1) : static_cast<size_t>(n));
    return true;
}

int read_tgid(const std::string& proc_dir, int pid) {
    char buf[1024];  // Tgid is the fourth line, after a name of at most 64 bytes
    if (read_head(pid_path(proc_dir, pid, "status"), buf, sizeof(buf)) < 0) return -1;
    return parse_tgid(buf);
}

bool read_proc_file(const std::string& path, std::string& text) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Cleared only once the file is open, so a failed call leaves the caller's text as it was.
    text.clear();
    char buf[8192];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return true;
}

long long read_number_file(const std::string& path) {
    char buf[64];
    if (read_head(path, buf, sizeof(buf)) <= 0) return -1;
    char* end;
    long long value = strtoll(buf, &end, 10);
    // Without digits end stays at buf, which tells a file holding 0 from one holding no number.
    return end == buf ? -1 : value;
}

int read_self_pid(const std::string& proc_dir) {
    char buf[64];
    // readlink adds no NUL, so a byte is kept for it.
    ssize_t n = readlink((proc_dir + "/self").c_str(), buf, sizeof(buf) - 1);
    if (n <= 0) return -1;
    buf[n] = 0;
    return isdigit(static_cast<unsigned char>(buf[0])) ? atoi(buf) : -1;
}

bool has_children_files(const std::string& proc_dir, int pid) {
    std::string path = proc_dir + "/" + std::to_string(pid) + "/task/" + std::to_string(pid);
    return access((path + "/children").c_str(), F_OK) == 0;
}

void read_children(const std::string& proc_dir, int pid, std::vector<int>& out) {
    std::string task_dir = pid_path(proc_dir, pid, "task");
    DIR* dir = opendir(task_dir.c_str());
    if (!dir) return;
    std::string text;
    while (const dirent* entry = readdir(dir)) {
        if (!isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        // A thread that ended since readdir gave its name fails to open and is skipped; the other
        // threads' children are still appended.
        if (read_proc_file(task_dir + "/" + entry->d_name + "/children", text)) {
            parse_pid_list(text.c_str(), out);
        }
    }
    closedir(dir);
}
