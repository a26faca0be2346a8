#include "lib/fs/directories.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "lib/fs/dir_listing.h"
#include "lib/fs/file_info.h"
#include "lib/fs/file_ops.h"
#include "lib/text/error_codes.h"

namespace {

constexpr size_t PATH_BUF = 4096;
constexpr mode_t DIR_MODE = 0771;

}  // namespace

int make_dir(const char* path) {
    if (is_dir(path)) return 0;
    if (mkdir(path, DIR_MODE) != 0) return ERR_MKDIR;
    // The umask is process-wide and other threads create files meanwhile, so
    // it is not cleared around mkdir; the mode is set afterwards instead,
    // keeping the set-group-ID bit a shared parent passes on.
    struct stat st;
    mode_t setgid = (stat(path, &st) == 0) ? (st.st_mode & S_ISGID) : 0;
    chmod(path, DIR_MODE | setgid);
    return 0;
}

int make_dir_path(const char* base, const char* rel) {
    if (strlen(base) + strlen(rel) >= PATH_BUF) return ERR_BUFFER_OVERFLOW;
    char cur[PATH_BUF];
    snprintf(cur, sizeof(cur), "%s", base);
    const char* component = rel;
    for (const char* p = rel; *p; p++) {
        if (*p != '/') continue;
        size_t len = strlen(cur);
        snprintf(cur + len, sizeof(cur) - len, "/%.*s", static_cast<int>(p - component), component);
        int retval = make_dir(cur);
        if (retval) return retval;
        component = p + 1;
    }
    return 0;
}

int remove_dir(const char* path) {
    return rmdir(path) ? ERR_RMDIR : 0;
}

int empty_dir(const char* path) {
    DIR* dir = open_dir(path);
    if (!dir) return 0;
    char name[256];
    char sub[PATH_BUF];
    int retval = 0;
    while (next_dir_entry(name, dir, sizeof(name)) == 0) {
        int n = snprintf(sub, sizeof(sub), "%s/%s", path, name);
        if (n < 0 || n >= static_cast<int>(sizeof(sub))) {
            // A cut path would name some other file: never delete that.
            retval = ERR_BUFFER_OVERFLOW;
            break;
        }
        if (is_dir(sub)) {
            empty_dir(sub);
            remove_dir(sub);
        }
        retval = delete_file(sub);
        if (retval) break;
    }
    close_dir(dir);
    return retval;
}

void absolute_path(const char* rel, char* out) {
    if (!getcwd(out, PATH_BUF)) {
        out[0] = 0;
        return;
    }
    if (!*rel) return;
    size_t len = strlen(out);
    snprintf(out + len, PATH_BUF - len, "/%s", rel);
}
