/*
 * Stops virtual machines that a job left behind in its slot, in two stages. First, each machine
 * whose settings file lies in the slot is asked to power off through VBoxManage. Then the VM
 * processes are looked up in the calls log under the VirtualBox home, given time to end, and
 * killed if they do not. The stages find their targets independently, so a process is still caught
 * when its machine's folder is gone.
 */
#include "left_vms.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "calls_log.h"
#include "lib/util/clock.h"
#include "process/process_control.h"

namespace {

// A poweroff that does not come back within this long is given up on: the
// calls log is the last resort.
constexpr double POWEROFF_WAIT = 60;
// How long a VM process is given to end after its poweroff, and then after
// SIGKILL.
constexpr double VM_PROCESS_WAIT = 10;

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Falls back to the path as given when it cannot be resolved, for instance because the file no
// longer exists.
std::string real_path(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

bool is_vm_process(int pid) {
    // A zombie counts as ended.
    if (!process_exists(pid)) return false;
    // The pid may be another process's since the log named it.
    std::string cmdline = read_text("/proc/" + std::to_string(pid) + "/cmdline");
    return cmdline.find("VBoxHeadless") != std::string::npos;
}

// Runs VBoxManage with args, output thrown away, for at most `wait` seconds.
void run_vboxmanage(const std::vector<std::string>& args, double wait) {
    std::vector<char*> argv = {const_cast<char*>("VBoxManage")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return;
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3 && null_fd >= 0; fd++) dup2(null_fd, fd);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    double deadline = now_seconds() + wait;
    int status = 0;
    // 0 means still running. An ended child, or a failed wait, leaves the loop.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (now_seconds() > deadline) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be ignored, so this wait is for reaping the child and not for its
            // cooperation.
            waitpid(pid, &status, 0);
            return;
        }
        sleep_seconds(0.05);
    }
}

// True when every one has ended within `wait` seconds.
bool wait_until_ended(const std::vector<int>& pids, double wait) {
    double deadline = now_seconds() + wait;
    for (;;) {
        // An empty list has nothing running and returns true at once.
        bool any = std::any_of(pids.begin(), pids.end(), is_vm_process);
        if (!any) return true;
        if (now_seconds() > deadline) return false;
        sleep_seconds(0.05);
    }
}

}  // namespace

std::vector<std::string> vms_in_slot(const std::string& slot_dir) {
    std::vector<std::string> names;
    DIR* d = opendir(slot_dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        // A machine is a folder holding a settings file of the same name: "vm1" counts if
        // <slot>/vm1/vm1.vbox is a regular file.
        std::string settings = slot_dir + "/" + name + "/" + name + ".vbox";
        if (stat(settings.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<int> vm_processes_of_slot(const std::string& home, const std::string& slot_dir) {
    std::vector<int> pids;
    // The closing slash keeps slot 1 from claiming the machines of slot 10: "/slots/10/" does not
    // start with "/slots/1/". Both sides are resolved, so a symbolic link in either path does not
    // hide a match.
    std::string slot = real_path(slot_dir) + "/";
    std::istringstream log(read_text(home + "/vbox-sim-calls.log"));
    for (std::string line; std::getline(log, line);) {
        std::vector<std::string> f = split_fields(line);
        // Field 0 is the pid and field 1 the program. The size check also makes f.begin() + 2
        // below a valid position.
        if (f.size() < 2 || f[1] != "VBoxHeadless") continue;
        auto settings = std::find(f.begin() + 2, f.end(), "--settings");
        if (settings == f.end() || settings + 1 == f.end()) continue;
        if (real_path(*(settings + 1)).compare(0, slot.size(), slot) != 0) continue;
        int pid = atoi(f[0].c_str());
        // A pid named on several lines is taken once. Text that is not a number gives 0 and is
        // dropped, which matters because kill treats 0 and negative ids as groups.
        if (pid > 0 && is_vm_process(pid) && std::find(pids.begin(), pids.end(), pid) == pids.end())
            pids.push_back(pid);
    }
    return pids;
}

// A variable that is set but empty counts as unset; with neither usable the result is empty.
std::string virtualbox_home() {
    const char* home = getenv("VBOX_USER_HOME");
    if (home && *home) return home;
    home = getenv("HOME");
    return home && *home ? std::string(home) + "/.VirtualBox" : "";
}

// Blocks until done. With two machines the waits add up to about 140 s at worst: 60 s for each
// poweroff, then 10 s before and 10 s after SIGKILL.
void power_off_left_vms(const std::string& slot_dir) {
    for (const std::string& name : vms_in_slot(slot_dir)) {
        fprintf(stderr, "slot-runner: powering off %s, which the job may have left running\n",
                name.c_str());
        run_vboxmanage({"-q", "controlvm", name, "poweroff"}, POWEROFF_WAIT);
    }
    std::string home = virtualbox_home();
    // Without a home there is no log to search, so the poweroffs are all that is done.
    if (home.empty()) return;
    std::vector<int> pids = vm_processes_of_slot(home, slot_dir);
    if (wait_until_ended(pids, VM_PROCESS_WAIT)) return;
    for (int pid : pids) {
        // Asked again because some of the processes may have ended while others used up the wait.
        if (!is_vm_process(pid)) continue;
        fprintf(stderr, "slot-runner: killing VM process %d, still running after its poweroff\n",
                pid);
        // It leads a session of its own: what it started goes with it.
        if (getpgid(pid) == pid) kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
    }
    if (!wait_until_ended(pids, VM_PROCESS_WAIT)) {
        fprintf(stderr, "slot-runner: a VM process of %s did not end\n", slot_dir.c_str());
    }
}
