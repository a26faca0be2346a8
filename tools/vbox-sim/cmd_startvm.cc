// startvm <vm> [--type headless|gui|separate|sdl]: starts the VM process
// detached and waits until it reports that the VM runs or failed to power up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "com_error.h"
#include "sim_context.h"
#include "vm_log.h"
#include "vm_process.h"

namespace {

constexpr int START_PIPE_FD = 3;  // the VM process's report descriptor
constexpr int START_TIMEOUT_MS = 60000;

std::string sim_bin_dir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return "";
    std::string exe(buf, n);
    return exe.substr(0, exe.rfind('/'));
}

// Leaves only 0-2 (on /dev/null) and the start pipe open, so the VM process
// holds neither its caller's pipe nor the state lock.
void detach_descriptors(int pipe_write) {
    int devnull = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; fd++) dup2(devnull, fd);
    if (pipe_write != START_PIPE_FD) dup2(pipe_write, START_PIPE_FD);
    fcntl(START_PIPE_FD, F_SETFD, 0);
#ifdef SYS_close_range
    if (syscall(SYS_close_range, START_PIPE_FD + 1, ~0U, 0) == 0) return;
#endif
    long max = sysconf(_SC_OPEN_MAX);
    for (long fd = START_PIPE_FD + 1; fd < (max > 0 && max < 65536 ? max : 65536); fd++) close(fd);
}

// Double fork: the VM process is a grandchild in a session of its own,
// reparented at once. The middle child reports its pid through the pipe.
pid_t spawn_vm_process(const SIM_MACHINE& m, int& read_fd) {
    int p[2];
    if (pipe2(p, O_CLOEXEC)) return -1;
    fflush(stdout);
    fflush(stderr);
    pid_t middle = fork();
    if (middle == 0) {
        setsid();
        pid_t vm = fork();
        if (vm == 0) {
            detach_descriptors(p[1]);
            // Started by the service, a VM process does not inherit the
            // signals its caller ignores or blocks.
            for (int sig = 1; sig < NSIG; sig++) signal(sig, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            std::string dir = sim_bin_dir();
            std::string prog = dir + "/VBoxHeadless";
            if (access(prog.c_str(), X_OK) != 0) prog = "/proc/self/exe";
            const char* argv[] = {
                "VBoxHeadless", "--startvm", m.uuid.c_str(), "--settings", m.settings_file.c_str(),
                "--startpipe",  "3",         nullptr};
            execv(prog.c_str(), const_cast<char**>(argv));
            _exit(127);
        }
        char msg[32];
        int n = snprintf(msg, sizeof(msg), "%d\n", (int)vm);
        if (write(p[1], msg, n) != n) _exit(1);
        _exit(vm > 0 ? 0 : 1);
    }
    close(p[1]);
    if (middle < 0) {
        close(p[0]);
        return -1;
    }
    waitpid(middle, nullptr, 0);
    read_fd = p[0];
    char buf[32] = {0};
    ssize_t n = read(read_fd, buf, sizeof(buf) - 1);
    pid_t vm = n > 0 ? (pid_t)atoi(buf) : -1;
    if (vm <= 0) close(read_fd);
    return vm;
}

// The VM process's report: "ok", "fail <vrc>", or "" when it ended without one.
std::string read_report(int fd) {
    std::string text;
    struct pollfd pfd = {fd, POLLIN, 0};
    while (text.find('\n') == std::string::npos && poll(&pfd, 1, START_TIMEOUT_MS) > 0) {
        char buf[256];
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n <= 0) break;
        text.append(buf, n);
    }
    close(fd);
    size_t nl = text.find('\n');
    return nl == std::string::npos ? "" : text.substr(0, nl);
}

int locked_error(const SIM_MACHINE& m) {
    COM_ERROR e;
    e.message =
        "The machine '" + m.name + "' is already locked by a session (or being locked or unlocked)";
    e.code = VBOX_E_INVALID_OBJECT_STATE;
    e.component = "MachineWrap";
    e.interface = "IMachine";
    e.context_call =
        "LaunchVMProcess(a->session, sessionType.raw(), ComSafeArrayAsInParam(aBstrEnv), "
        "progress.asOutParam())";
    e.context_line = 727;
    e.context_file = "VBoxManageMisc.cpp";
    return print_com_error(e);
}

int power_up_error(const POWER_UP_FAILURE& f) {
    COM_ERROR e;
    e.message = f.messages[0];
    if (f.messages[1]) e.message += std::string("\n") + f.messages[1];
    e.code = NS_ERROR_FAILURE;
    e.component = "ConsoleWrap";
    e.interface = "IConsole";
    e.callee = false;
    return print_com_error(e);
}

int terminated_error(const SIM_MACHINE& m) {
    COM_ERROR e;
    e.message = "The virtual machine '" + m.name +
                "' has terminated unexpectedly during startup with exit code 1 (0x1)";
    e.code = NS_ERROR_FAILURE;
    e.component = "MachineWrap";
    e.interface = "IMachine";
    e.callee = false;
    return print_com_error(e);
}

// A VM process that ended without powering up leaves the machine as it was.
void forget_dead_process(SIM_CONTEXT& ctx, const SIM_MACHINE& started, SIM_STATE before) {
    if (ctx.lock.acquire(ctx.home)) return;
    SIM_MACHINE m;
    if (load_machine(started.settings_file, m) == 0 && m.vm_pid == started.vm_pid &&
        !vm_process_alive(m.vm_pid, m.vm_start_ticks)) {
        m.state = before;
        m.state_change_time = iso_time_now();
        m.vm_pid = 0;
        m.vm_start_ticks = 0;
        save_machine(m);
    }
}

}  // namespace

int cmd_startvm(SIM_CONTEXT& ctx, ARGS& args) {
    std::string vm, type;
    if (!args.next(vm, "VM name or UUID")) return 2;
    while (!args.done()) {
        if (!args.option("--type", type)) return unknown_option("startvm", args.peek());
        if (type != "headless" && type != "gui" && type != "separate" && type != "sdl")
            return syntax_error("startvm", "Invalid session type '" + type + "'");
    }
    SIM_MACHINE m;
    if (!load_live_machine(ctx, vm, m))
        return machine_not_found(vm, "FindMachine(Bstr(pszVM).raw(), machine.asOutParam())", 595,
                                 "VBoxManageMisc.cpp");
    if (state_has_process(m.state) || !m.session_lock.empty()) return locked_error(m);

    if (ctx.faults.vms_cannot_start()) {
        // Without the kernel driver the VM process cannot open it and ends
        // at once, as the wrapper's warning foretold.
        printf("Waiting for VM \"%s\" to power on...\n", vm.c_str());
        fflush(stdout);
        return terminated_error(m);
    }
    SIM_STATE before = m.state;
    int read_fd = -1;
    pid_t pid = spawn_vm_process(m, read_fd);
    if (pid <= 0) return terminated_error(m);
    m.vm_pid = pid;
    m.vm_start_ticks = process_start_ticks(pid);
    // A kept saved state is resumed from, aborted or not.
    bool from_saved = before == STATE_SAVED || before == STATE_ABORTEDSAVED;
    m.state = from_saved ? STATE_RESTORING : STATE_STARTING;
    m.state_change_time = iso_time_now();
    m.request.clear();
    save_machine(m);
    // The VM process needs the lock to power up.
    ctx.lock.release();

    printf("Waiting for VM \"%s\" to power on...\n", vm.c_str());
    fflush(stdout);
    std::string report = read_report(read_fd);
    if (report == "ok") {
        printf("VM \"%s\" has been successfully started.\n", vm.c_str());
        return 0;
    }
    if (report.compare(0, 5, "fail ") == 0) {
        if (const POWER_UP_FAILURE* f = power_up_failure_by_vrc(report.substr(5)))
            return power_up_error(*f);
    }
    forget_dead_process(ctx, m, before);
    return terminated_error(m);
}
