#include "lib/fs/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/fs/file_info.h"
#include "lib/text/error_codes.h"
#include "lib/util/clock.h"

namespace {

constexpr int FOPEN_RETRIES = 5;
constexpr size_t COPY_BLOCK = 65536;

// fopen with glibc's "e" flag, so the descriptor is close-on-exec from the
// moment it exists; a concurrent fork in another thread cannot leak it.
// The fcntl afterwards covers a C library that ignores the flag.
FILE* fopen_cloexec(const char* path, const char* mode) {
    char mode_e[32];
    int n = snprintf(mode_e, sizeof(mode_e), "%se", mode);
    FILE* f = fopen(path, (n > 0 && n < static_cast<int>(sizeof(mode_e))) ? mode_e : mode);
    if (f) fcntl(fileno(f), F_SETFD, FD_CLOEXEC);
    return f;
}

}  // namespace

FILE* fopen_retry(const char* path, const char* mode) {
    if (strchr(mode, 'r') && !file_exists(path)) return nullptr;
    FILE* f = fopen_cloexec(path, mode);
    if (f) return f;
    for (int i = 0; i < FOPEN_RETRIES; i++) {
        int err = errno;
        sleep_seconds(rand() / 2147483647.0);
        if (err != EINTR) return nullptr;
        f = fopen_cloexec(path, mode);
        if (f) return f;
    }
    return nullptr;
}

int read_file_malloc(const char* path, char*& buf, int max_len, bool tail) {
    double size;
    int retval = get_file_size(path, size);
    if (retval) return retval;
    FILE* f = fopen(path, "rb");
    if (!f) return ERR_FOPEN;
    if (max_len > 0 && size > max_len) {
        if (tail) fseeko(f, static_cast<off_t>(static_cast<int64_t>(size) - max_len), SEEK_SET);
        size = max_len;
    }
    if (size + 1 > static_cast<double>(SIZE_MAX)) {
        fclose(f);
        return ERR_MALLOC;
    }
    size_t isize = static_cast<size_t>(size);
    char* p = static_cast<char*>(malloc(isize + 1));
    if (!p) {
        fclose(f);
        return ERR_MALLOC;
    }
    size_t n = fread(p, 1, isize, f);
    p[n] = 0;
    fclose(f);
    buf = p;
    return 0;
}

int read_file_string(const char* path, std::string& s, int max_len, bool tail) {
    s.clear();
    char* buf;
    int retval = read_file_malloc(path, buf, max_len, tail);
    if (retval) return retval;
    s = buf;
    free(buf);
    return 0;
}

int copy_file(const char* from, const char* to) {
    FILE* fin = fopen_retry(from, "r");
    if (!fin) return ERR_FOPEN;
    FILE* fout = fopen_retry(to, "w");
    if (!fout) {
        fclose(fin);
        return ERR_FOPEN;
    }
    int retval = 0;
    char* block = static_cast<char*>(malloc(COPY_BLOCK));
    if (!block) retval = ERR_MALLOC;
    while (!retval) {
        size_t n = fread(block, 1, COPY_BLOCK, fin);
        if (n == 0) {
            // A read error must not pass for the end of the file: the copy
            // would be silently short.
            if (ferror(fin)) retval = ERR_FREAD;
            break;
        }
        if (fwrite(block, 1, n, fout) != n) retval = ERR_FWRITE;
    }
    free(block);
    fclose(fin);
    // The last block is written by fclose; a full disk shows only here.
    if (fclose(fout) != 0 && !retval) retval = ERR_FWRITE;

    // Owner, group and mode come from stat, not lstat: the bytes copied are
    // the link target's, and a link's own mode (0777) must not reach the copy.
    struct stat sbuf;
    if (stat(from, &sbuf) == 0) {
        // Only a privileged user may give a file away; the copy stands anyway.
        if (chown(to, sbuf.st_uid, sbuf.st_gid) != 0) errno = 0;
        chmod(to, sbuf.st_mode & 07777);
    }
    return retval;
}
