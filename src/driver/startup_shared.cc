// shared/ at start-up: the folder itself and the job's files copied into it.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "driver/shared_folder.h"
#include "driver/startup_steps.h"
#include "lib/fs/directories.h"
#include "lib/fs/file_info.h"
#include "lib/fs/file_io.h"
#include "lib/log/log_msg.h"
#include "lib/text/error_codes.h"
#include "lib/text/error_text.h"

namespace {

int copy_stream(FILE* in, FILE* out) {
    char block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof(block), in)) > 0) {
        if (fwrite(block, 1, n, out) != n) return ERR_FWRITE;
    }
    return ferror(in) ? ERR_FREAD : 0;
}

// Copies the slot file name to shared/<name>, which must not exist yet: the
// file is created exclusively and without following a link, so a link that
// appeared there is never written through. 0, or a negative code (a failed
// copy leaves nothing behind, so a later start tries again).
int copy_into_shared(const std::string& name) {
    FILE* in = fopen_retry(name.c_str(), "rb");
    if (!in) return ERR_FOPEN;
    std::string leaf;
    int dir = open_shared_parent(name, leaf);
    if (dir < 0) {
        fclose(in);
        return ERR_FOPEN;
    }
    const char* file = leaf.c_str();
    int fd = openat(dir, file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    int retval = ERR_FOPEN;
    if (out) {
        retval = copy_stream(in, out);
        // The last block is written by fclose; a full disk shows only here.
        if (fclose(out) != 0 && !retval) retval = ERR_FWRITE;
    } else if (fd >= 0) {
        close(fd);
    }
    if (retval && fd >= 0) unlinkat(dir, file, 0);
    close(dir);
    fclose(in);
    return retval;
}

}  // namespace

void prepare_shared_directory() {
    if (path_exists_nofollow(SHARED_DIRECTORY)) {
        if (!is_dir(SHARED_DIRECTORY)) log_msg("ERROR: 'shared' exists but is not a directory.");
        return;
    }
    int retval = make_dir(SHARED_DIRECTORY);
    if (retval) log_msg("ERROR: couldn't created shared directory: %s.", error_text(retval));
}

void copy_files_to_shared(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (!check_job_file_name(name, "copy_to_shared")) continue;
        if (path_exists_nofollow(shared_path(name).c_str())) continue;
        if (copy_into_shared(name)) {
            log_msg("Failed to copy '%s' to the shared directory.", name.c_str());
        } else {
            log_msg("Successfully copied '%s' to the shared directory.", name.c_str());
        }
    }
}
