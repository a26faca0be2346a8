/*
 * Makes a slot directory and fills it from a job folder. prepare_slot creates the slot and its
 * parents with make_dirs, then copy_tree walks the job folder, calling itself for subfolders and
 * stopping at the first error.
 */
#include "slot_prep.h"

#include <dirent.h>

#include "lib/fs/dir_listing.h"
#include "lib/fs/directories.h"
#include "lib/fs/file_info.h"
#include "lib/fs/file_io.h"
#include "lib/text/error_codes.h"

namespace {

int copy_tree(const std::string& from, const std::string& to) {
    DIR* dir = open_dir(from.c_str());
    if (!dir) return ERR_OPENDIR;
    int retval = make_dir(to.c_str());
    char name[1024];
    while (!retval && next_dir_entry(name, dir, sizeof(name)) == 0) {
        std::string src = from + "/" + name;
        std::string dst = to + "/" + name;
        retval =
            is_dir_follow(src.c_str()) ? copy_tree(src, dst) : copy_file(src.c_str(), dst.c_str());
    }
    close_dir(dir);
    return retval;
}

}  // namespace

int make_dirs(const std::string& path) {
    // The search starts at 1 to skip a leading slash: for /a/b/c the loop sees to /a and /a/b, and
    // the last part follows below.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        std::string part = path.substr(0, pos);
        if (!is_dir_follow(part.c_str()) && make_dir(part.c_str())) return ERR_MKDIR;
    }
    if (is_dir_follow(path.c_str())) return 0;
    return make_dir(path.c_str()) ? ERR_MKDIR : 0;
}

int prepare_slot(const std::string& job_dir, const std::string& slot_dir) {
    int retval = make_dirs(slot_dir);
    if (retval || job_dir.empty()) return retval;
    return copy_tree(job_dir, slot_dir);
}
