/*
 * Answers each question with one stat or lstat call and opens nothing, so a result describes only
 * that moment. The call chosen settles how links count: stat reports on the target, lstat on the
 * link itself. In the bool tests a failed call reads as false whatever its cause, be it a missing
 * path or a directory that may not be searched.
 */
#include "lib/fs/file_info.h"

#include <sys/stat.h>

#include "lib/text/error_codes.h"

bool file_exists(const char* path) {
    struct stat sbuf;
    return stat(path, &sbuf) == 0;
}

bool path_exists_nofollow(const char* path) {
    struct stat sbuf;
    return lstat(path, &sbuf) == 0;
}

bool is_regular_file(const char* path) {
    struct stat sbuf;
    return stat(path, &sbuf) == 0 && S_ISREG(sbuf.st_mode);
}

bool is_regular_file_nofollow(const char* path) {
    struct stat sbuf;
    return lstat(path, &sbuf) == 0 && S_ISREG(sbuf.st_mode);
}

bool is_dir(const char* path) {
    struct stat sbuf;
    return lstat(path, &sbuf) == 0 && S_ISDIR(sbuf.st_mode);
}

bool is_dir_follow(const char* path) {
    struct stat sbuf;
    return stat(path, &sbuf) == 0 && S_ISDIR(sbuf.st_mode);
}

bool is_symlink(const char* path) {
    struct stat sbuf;
    return lstat(path, &sbuf) == 0 && S_ISLNK(sbuf.st_mode);
}

int get_file_size(const char* path, double& size) {
    struct stat sbuf;
    if (stat(path, &sbuf) != 0) return ERR_NOT_FOUND;
    size = static_cast<double>(sbuf.st_size);
    return 0;
}
