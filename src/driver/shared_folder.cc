#include "driver/shared_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <set>
#include <vector>

#include "lib/fs/file_ops.h"
#include "lib/log/log_msg.h"
#include "lib/text/error_codes.h"
#include "lib/text/strings.h"
#include "lib/util/clock.h"

namespace {

constexpr double DELETE_RETRY_SECONDS = 5;

// The name's components, "" and "." left out.
std::vector<std::string> components(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// The directory holding shared/<name>'s last component, every step opened
// without following a link, and that component in leaf. -1 with errno set
// (EINVAL for an unsafe name or one that names shared/ itself).
int open_parent_dir(const std::string& name, std::string& leaf) {
    if (!is_contained_name(name)) {
        errno = EINVAL;
        return -1;
    }
    std::vector<std::string> parts = components(name);
    if (parts.empty()) {
        errno = EINVAL;
        return -1;
    }
    const int dir_flags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
    int dirfd = open(SHARED_DIRECTORY, dir_flags);
    for (size_t i = 0; dirfd >= 0 && i + 1 < parts.size(); i++) {
        int next = openat(dirfd, parts[i].c_str(), dir_flags);
        int saved = errno;
        close(dirfd);
        errno = saved;
        dirfd = next;
    }
    if (dirfd >= 0) leaf = parts.back();
    return dirfd;
}

void close_keeping_errno(int fd) {
    int saved = errno;
    close(fd);
    errno = saved;
}

// One attempt: 0 when the entry is gone or was removed; errno otherwise.
int unlink_once(const std::string& name) {
    std::string leaf;
    int dirfd = open_parent_dir(name, leaf);
    if (dirfd < 0) return errno == ENOENT ? 0 : errno;
    int retval = 0;
    if (unlinkat(dirfd, leaf.c_str(), 0) != 0 && errno != ENOENT) retval = errno;
    close(dirfd);
    return retval;
}

// Failures that waiting cannot mend: the name is unsafe, a step is a link or
// not a directory, or the entry is a directory.
bool worth_retrying(int error) {
    return error != EINVAL && error != ELOOP && error != ENOTDIR && error != EISDIR;
}

}  // namespace

int open_shared_parent(const std::string& name, std::string& leaf) {
    return open_parent_dir(name, leaf);
}

bool is_contained_name(const std::string& name) {
    if (name.empty() || name[0] == '/') return false;
    // A NUL would end the name early at the system call: what is checked
    // must be what is used.
    if (name.find('\0') != std::string::npos) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

bool check_job_file_name(const std::string& name, const char* what) {
    if (is_contained_name(name)) return true;
    log_msg("ERROR: Refusing unsafe file name '%s' for %s.", name.c_str(), what);
    return false;
}

bool check_job_file_name_once(const std::string& name, const char* what) {
    if (is_contained_name(name)) return true;
    // Main thread only, and the job file's names are few.
    static std::set<std::string> refused;
    if (refused.insert(std::string(what) + '\n' + name).second) check_job_file_name(name, what);
    return false;
}

std::string shared_path(const std::string& name) {
    return std::string(SHARED_DIRECTORY) + "/" + name;
}

bool shared_entry_exists(const std::string& name) {
    std::string leaf;
    int dirfd = open_parent_dir(name, leaf);
    if (dirfd < 0) return false;
    struct stat st;
    bool present = fstatat(dirfd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    close(dirfd);
    return present;
}

bool shared_regular_file_exists(const std::string& name) {
    std::string leaf;
    int dirfd = open_parent_dir(name, leaf);
    if (dirfd < 0) return false;
    struct stat st;
    bool regular =
        fstatat(dirfd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    close(dirfd);
    return regular;
}

FILE* open_shared_file(const std::string& name) {
    std::string leaf;
    int dirfd = open_parent_dir(name, leaf);
    if (dirfd < 0) return nullptr;
    // O_NONBLOCK: a FIFO planted by the guest must not hang the open.
    int fd = openat(dirfd, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    close_keeping_errno(dirfd);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close_keeping_errno(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        close_keeping_errno(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, "r");
    if (!f) close_keeping_errno(fd);
    return f;
}

int read_shared_file(const std::string& name, std::string& text, long tail_bytes) {
    FILE* f = open_shared_file(name);
    if (!f) return ERR_FOPEN;
    int retval = 0;
    if (tail_bytes > 0) {
        struct stat st;
        if (fstat(fileno(f), &st) == 0 && st.st_size > tail_bytes)
            fseeko(f, st.st_size - tail_bytes, SEEK_SET);
    }
    std::string content;
    try {
        char buf[8192];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
            content.append(buf, n);
            if (tail_bytes > 0 && content.size() >= static_cast<size_t>(tail_bytes)) break;
        }
        if (ferror(f)) retval = ERR_FREAD;
    } catch (const std::bad_alloc&) {
        retval = ERR_MALLOC;
    }
    fclose(f);
    if (retval) return retval;
    // The file may have grown after the seek; the tail is what was asked for.
    if (tail_bytes > 0 && content.size() > static_cast<size_t>(tail_bytes))
        content.erase(0, content.size() - tail_bytes);
    text.swap(content);
    return 0;
}

int delete_shared_file(const std::string& name) {
    int error = unlink_once(name);
    if (!error) return 0;
    const double t0 = now_seconds();
    while (worth_retrying(error) && now_seconds() < t0 + DELETE_RETRY_SECONDS) {
        sleep_seconds(2.0 * rand() / RAND_MAX);
        error = unlink_once(name);
        if (!error) return 0;
    }
    strlcpy(velto_failed_file, shared_path(name).c_str(), sizeof(velto_failed_file));
    return ERR_UNLINK;
}

int set_aside_shared_file(const std::string& name) {
    std::string leaf;
    int dirfd = open_parent_dir(name, leaf);
    if (dirfd < 0) return ERR_RENAME;
    int retval = renameat(dirfd, leaf.c_str(), dirfd, (leaf + REFUSED_SUFFIX).c_str());
    close(dirfd);
    return retval == 0 ? 0 : ERR_RENAME;
}
