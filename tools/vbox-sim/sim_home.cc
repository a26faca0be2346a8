#include "sim_home.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "registry.h"

std::string SIM_HOME::faults_file() const {
    const char* env = getenv("VBOX_SIM_FAULTS");
    if (env && *env) return env;
    return dir + "/vbox-sim-faults.txt";
}

// mkdir -p: every missing component of an absolute path.
static int make_dirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); i++) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0700) && errno != EEXIST) return -1;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

// The settings of a real VirtualBox under the user's home, or "".
static std::string real_virtualbox_settings(const std::string& user_home) {
    std::string own = user_home + "/.VirtualBox/VirtualBox.xml";
    if (is_foreign_registry(own)) return own;
    // Newer VirtualBox keeps them here when ~/.VirtualBox does not exist:
    // making that folder would hide them from it.
    std::string newer = user_home + "/.config/VirtualBox/VirtualBox.xml";
    struct stat st;
    return stat(newer.c_str(), &st) == 0 ? newer : "";
}

int sim_home_from_env(SIM_HOME& home) {
    const char* env = getenv("VBOX_USER_HOME");
    if (env && *env) {
        home.dir = absolute_path_of(env);
    } else {
        const char* h = getenv("HOME");
        if (!h || !*h) {
            fprintf(stderr, "VBoxManage: error: Neither VBOX_USER_HOME nor HOME is set\n");
            return -1;
        }
        std::string real = real_virtualbox_settings(h);
        if (!real.empty()) {
            fprintf(stderr,
                    "vbox-sim: %s holds a real VirtualBox's settings; the stand-in will not use "
                    "that home.\n"
                    "vbox-sim: set VBOX_USER_HOME to a folder of its own, e.g. "
                    "VBOX_USER_HOME=%s/vbox-sim-home\n",
                    real.c_str(), h);
            return -1;
        }
        home.dir = absolute_path_of(std::string(h) + "/.VirtualBox");
    }
    if (make_dirs(home.dir)) {
        fprintf(stderr, "VBoxManage: error: Could not create the VirtualBox home directory '%s'\n",
                home.dir.c_str());
        return -1;
    }
    return 0;
}

int SIM_LOCK::acquire(const SIM_HOME& home) {
    if (fd < 0) {
        // Close-on-exec: a VM process started from here must not inherit
        // the lock with the descriptor.
        fd = open(home.lock_file().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return -1;
    }
    // A holder that is stopped or traced must not freeze the home for good:
    // after a minute the caller fails instead of waiting on.
    for (int waited_ms = 0;; waited_ms += 5) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno != EWOULDBLOCK && errno != EINTR) return -1;
        if (waited_ms >= LOCK_WAIT_SECONDS * 1000) {
            errno = ETIMEDOUT;
            return -1;
        }
        usleep(5000);
    }
}

void SIM_LOCK::release() {
    if (fd < 0) return;
    flock(fd, LOCK_UN);
    close(fd);
    fd = -1;
}
