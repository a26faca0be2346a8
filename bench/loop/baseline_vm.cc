/*
 * Each VBoxManage command runs as a child process that is waited for before the next one starts,
 * so creating, starting and powering off the VM happen strictly in turn. The commands share one
 * log path, which is emptied at each spawn and so holds the output of the latest command only.
 */
#include "baseline_vm.h"

#include <sys/wait.h>

#include <cstdio>

#include "job_folder.h"

int run_vboxmanage(const BENCH_PATHS& paths, const std::string& home,
                   const std::vector<std::string>& args, const std::string& log_path) {
    std::vector<std::string> argv = {paths.sim_bin + "/VBoxManage", "-q"};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = spawn_in_group(argv, stand_in_environment(paths.sim_bin, home), home, log_path,
                               log_path + ".err");
    if (pid < 0) return -1;
    int status = 0;
    // A command ended by a signal, or a wait that is interrupted, also gives -1; a program that
    // could not be executed gives 127.
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool start_baseline_vm(const BENCH_PATHS& paths, const std::string& home,
                       const std::string& base_dir, const std::string& name) {
    if (!make_dirs(home) || !make_dirs(base_dir)) return false;
    // The guest script beside the VM folder: the same light load as the jobs'.
    if (!write_file(base_dir + "/vbox-sim-guest.txt", "cpu 1\n")) return false;
    std::string log = home + "/../baseline-vm-commands.txt";
    // startvm runs only after createvm succeeded, so on failure the log named below is that of the
    // command that failed.
    if (run_vboxmanage(paths, home,
                       {"createvm", "--name", name, "--basefolder", base_dir, "--ostype",
                        "Linux26_64", "--register"},
                       log) != 0 ||
        run_vboxmanage(paths, home, {"startvm", name, "--type", "headless"}, log) != 0) {
        fprintf(stderr, "bench-loop: cannot create and start the baseline VM %s (see %s)\n",
                name.c_str(), log.c_str());
        return false;
    }
    return true;
}

void stop_baseline_vm(const BENCH_PATHS& paths, const std::string& home, const std::string& name) {
    run_vboxmanage(paths, home, {"controlvm", name, "poweroff"},
                   home + "/../baseline-vm-commands.txt");
}
