/*
 * Converts the block counts statvfs reports for a path into byte sizes, held as doubles.
 */
#include "lib/fs/filesystem_space.h"

#include <sys/statvfs.h>

#include <cstdint>
#include <cstdio>

#include "lib/text/error_codes.h"

int filesystem_space(double& total, double& free, const char* path) {
    struct statvfs fs;
    if (statvfs(path, &fs) != 0) {
        perror("statvfs");
        return ERR_STATVFS;
    }
    // Both counts are in f_frsize units: 1,000 blocks of 4,096 give 4,096,000 bytes.
    const double frsize = static_cast<double>(fs.f_frsize);
    total = static_cast<double>(static_cast<uint64_t>(fs.f_blocks)) * frsize;
    free = static_cast<double>(static_cast<uint64_t>(fs.f_bavail)) * frsize;
    return 0;
}
