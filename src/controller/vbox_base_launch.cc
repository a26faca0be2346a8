// Starting the VM front-end directly, without VBoxManage. No part of the
// wrapper calls launch_vm_process on this platform (startvm does the work);
// it is kept as the hypervisor-neutral way in.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "controller/vbox_base.h"
#include "lib/log/log_msg.h"
#include "lib/text/error_codes.h"

int VBOX_BASE::launch_service() {
    return ERR_EXEC;
}

int VBOX_BASE::launch_vm_process() {
    const char* program = headless ? "VboxHeadless.exe" : "VirtualBox.exe";
    const std::vector<std::string> args = {program, "--startvm", vm_identifier,
                                           headless ? "--vrde config" : "--no-startvm-errormsgbox"};
    std::string command;
    for (const std::string& arg : args) {
        if (!command.empty()) command += " ";
        command += arg;
    }
    // Built before the fork: the child may only exec or exit.
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int retval = 0;
    pid_t pid = fork();
    if (pid < 0) {
        int error = errno;
        log_msg("Status Report: Launching virtualbox/vboxheadless failed!.");
        log_msg("        Error: %s (%d)", strerror(error), error);
        retval = ERR_FORK;
    } else if (pid == 0) {
        // The program is a path; PATH is not searched.
        execv(program, argv.data());
        _exit(errno);
    } else {
        vm_pid = pid;
    }

    write_trace_entry(command, "", retval);
    return retval;
}
