#include "job/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "lib/text/error_codes.h"

namespace {

int write_all(int fd, const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return ERR_WRITE;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}

// A rename is durable only once the directory holding the name is on disk.
void sync_parent_dir(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

int write_temp_file(const std::string& temp, const char* data, size_t len) {
    // A fresh file every time: whatever a killed writer left under the name
    // (or anyone put there, a link included) is neither reused nor followed.
    if (unlink(temp.c_str()) != 0 && errno != ENOENT) return ERR_FOPEN;
    int fd;
    do {
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return ERR_FOPEN;

    int retval = write_all(fd, data, len);
    if (!retval && fsync(fd) != 0) retval = ERR_FSYNC;
    int saved = errno;
    if (close(fd) != 0 && !retval && errno != EINTR) {
        retval = ERR_IO;
        saved = errno;
    }
    if (retval) {
        unlink(temp.c_str());
        errno = saved;
    }
    return retval;
}

}  // namespace

std::string atomic_temp_name(const char* path) {
    return std::string(path) + ".tmp";
}

int replace_file(const char* path, const char* data, size_t len) {
    std::string temp = atomic_temp_name(path);
    int retval = write_temp_file(temp, data, len);
    if (retval) return retval;
    if (rename(temp.c_str(), path) != 0) {
        int saved = errno;
        unlink(temp.c_str());
        errno = saved;
        return ERR_RENAME;
    }
    sync_parent_dir(path);
    return 0;
}
