/*
 * Reads files from the shared folder under a byte limit and remembers, by name, the version that
 * was refused. A version is file metadata alone, so still_refused can tell without reading the
 * file whether it has changed. The reader hands back the version that remember takes.
 */
#include "driver/guest_file_limits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "driver/shared_folder.h"
#include "lib/text/error_codes.h"

namespace {

SHARED_FILE_VERSION version_of(const struct stat& st) {
    SHARED_FILE_VERSION v;
    v.device = st.st_dev;
    v.inode = st.st_ino;
    v.size = st.st_size;
    v.mtime_seconds = st.st_mtim.tv_sec;
    v.mtime_nanoseconds = st.st_mtim.tv_nsec;
    return v;
}

}  // namespace

bool SHARED_FILE_VERSION::operator==(const SHARED_FILE_VERSION& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           mtime_seconds == other.mtime_seconds && mtime_nanoseconds == other.mtime_nanoseconds;
}

bool shared_file_version(const std::string& name, SHARED_FILE_VERSION& version) {
    std::string leaf;
    int dirfd = open_shared_parent(name, leaf);
    if (dirfd < 0) return false;
    struct stat st;
    // A symbolic link is examined itself, not its target.
    bool found = fstatat(dirfd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    close(dirfd);
    if (found) version = version_of(st);
    return found;
}

int read_shared_file_within(const std::string& name, long long limit, std::string& text,
                            SHARED_FILE_VERSION& version) {
    FILE* f = open_shared_file(name);
    if (!f) return ERR_FOPEN;
    struct stat st;
    if (fstat(fileno(f), &st) != 0) {
        fclose(f);
        return ERR_FREAD;
    }
    // Taken from the open file, so it describes what is read even if the name is replaced
    // meanwhile.
    version = version_of(st);
    if (version.size > limit) {
        fclose(f);
        return ERR_FILE_TOO_BIG;
    }
    int retval = 0;
    std::string content;
    // Running out of memory becomes an error code, and the file is still closed below.
    try {
        content.reserve(static_cast<size_t>(version.size));
        char buf[8192];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
            // With a limit of 10000, a file of 8000 bytes at fstat that now yields 8192 and then
            // 4000 stops at 12192; exactly 10000 would pass.
            if (static_cast<long long>(content.size() + n) > limit) {
                // Grown past the limit since the size was taken.
                version.size = static_cast<long long>(content.size() + n);
                retval = ERR_FILE_TOO_BIG;
                break;
            }
            content.append(buf, n);
        }
        if (!retval && ferror(f)) retval = ERR_FREAD;
    } catch (const std::bad_alloc&) {
        retval = ERR_MALLOC;
    }
    fclose(f);
    if (retval) return retval;
    // Reached only on success; after a failure text keeps its old content.
    text.swap(content);
    return 0;
}

// A file that changed or cannot be examined loses its entry, so later calls also return false
// until remember is called again.
bool REFUSED_GUEST_FILES::still_refused(const std::string& name) {
    auto it = refused_.find(name);
    if (it == refused_.end()) return false;
    SHARED_FILE_VERSION now;
    if (shared_file_version(name, now) && now == it->second) return true;
    refused_.erase(it);
    return false;
}

void REFUSED_GUEST_FILES::remember(const std::string& name, const SHARED_FILE_VERSION& version) {
    refused_[name] = version;
}

void REFUSED_GUEST_FILES::forget(const std::string& name) {
    refused_.erase(name);
}
