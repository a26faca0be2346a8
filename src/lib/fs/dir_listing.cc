/*
 * Walks directories with readdir in two ways: next_dir_entry passes hidden names on, DIR_LISTER
 * drops them. dir_is_empty and dir_total_size use the first, so hidden files count for both.
 */
#include "lib/fs/dir_listing.h"

#include <cstdio>
#include <cstring>

#include "lib/fs/file_info.h"
#include "lib/text/error_codes.h"
#include "lib/text/strings.h"

namespace {

bool is_dot_or_dotdot(const char* name) {
    return !strcmp(name, ".") || !strcmp(name, "..");
}

}  // namespace

DIR* open_dir(const char* path) {
    return opendir(path);
}

int next_dir_entry(char* name, DIR* dir, int len) {
    for (;;) {
        struct dirent* de = readdir(dir);
        // readdir returns null for a read error as well as at the end, so callers cannot tell the
        // two apart.
        if (!de) return ERR_READDIR;
        if (is_dot_or_dotdot(de->d_name)) continue;
        if (name && len > 0) strlcpy(name, de->d_name, static_cast<size_t>(len));
        return 0;
    }
}

void close_dir(DIR* dir) {
    if (dir) closedir(dir);
}

bool dir_is_empty(const char* path) {
    DIR* dir = open_dir(path);
    if (!dir) return true;
    // A null name only asks whether another entry exists.
    bool empty = next_dir_entry(nullptr, dir, 0) != 0;
    close_dir(dir);
    return empty;
}

DIR_LISTER::DIR_LISTER(const std::string& path) : dir(opendir(path.c_str())) {}

DIR_LISTER::~DIR_LISTER() {
    if (dir) closedir(dir);
}

bool DIR_LISTER::next_entry(std::string& name) {
    if (!dir) return false;
    for (;;) {
        struct dirent* de = readdir(dir);
        if (!de) return false;
        // Covers "." and ".." along with hidden names.
        if (de->d_name[0] == '.') continue;
        name = de->d_name;
        return true;
    }
}

int dir_total_size(const char* path, double& size, bool recursive) {
    size = 0;
    DIR* dir = open_dir(path);
    if (!dir) return ERR_OPENDIR;
    char name[256];
    char sub[4096];
    while (next_dir_entry(name, dir, sizeof(name)) == 0) {
        int n = snprintf(sub, sizeof(sub), "%s/%s", path, name);
        // A cut path would name some other file.
        if (n < 0 || n >= static_cast<int>(sizeof(sub))) continue;
        if (is_dir(sub)) {
            double sub_size;
            // sub_size needs no initial value because the call sets it to 0 first. Each level
            // keeps its directory open while the next one is summed.
            if (recursive && dir_total_size(sub, sub_size, true) == 0) size += sub_size;
        } else if (is_regular_file_nofollow(sub)) {
            double file_size;
            if (get_file_size(sub, file_size) == 0) size += file_size;
        }
    }
    close_dir(dir);
    return 0;
}
