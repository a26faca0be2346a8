// vbox-sim: answers as VBoxManage, or runs a VM process when started under
// the name VBoxHeadless.
//
// A VBoxManage invocation: logs its argument vector, takes the home's lock,
// reads the fault file, prints the warnings of VirtualBox's shell wrapper
// that apply (before any output), applies the command
// rules, reads the registry and runs the subcommand's handler.
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calls_log.h"
#include "com_error.h"
#include "lib/util/clock.h"
#include "sim_context.h"
#include "svc_log.h"
#include "usage.h"
#include "vm_process.h"

namespace {
struct SUBCOMMAND {
    const char* name;
    SUBCOMMAND_HANDLER handler;
};
const SUBCOMMAND subcommands[] = {
    {"--version", cmd_version},
    {"-version", cmd_version},
    {"-v", cmd_version},
    {"list", cmd_list},
    {"showvminfo", cmd_showvminfo},
    {"createvm", cmd_createvm},
    {"registervm", cmd_registervm},
    {"unregistervm", cmd_unregistervm},
    {"discardstate", cmd_discardstate},
    {"modifyvm", cmd_modifyvm},
    {"storagectl", cmd_storagectl},
    {"storageattach", cmd_storageattach},
    {"sharedfolder", cmd_sharedfolder},
    {"bandwidthctl", cmd_bandwidthctl},
    {"showhdinfo", cmd_showhdinfo},
    {"closemedium", cmd_closemedium},
    {"startvm", cmd_startvm},
    {"controlvm", cmd_controlvm},
    {"snapshot", cmd_snapshot},
    {"debugvm", cmd_debugvm},
};

std::string base_name(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The kernel flavour the Debian and Ubuntu packages name in their headers
// package: the last part of the release ("amd64" of "4.9.0-8-amd64").
std::string kernel_flavour(const std::string& release) {
    size_t dash = release.rfind('-');
    return dash == std::string::npos ? release : release.substr(dash + 1);
}

void print_driver_warning(const SIM_FAULTS& f) {
    struct utsname u;
    if (uname(&u)) snprintf(u.release, sizeof(u.release), "unknown");
    // The setup command the wrapper names changed with 5.1.
    const char* setup = f.version_at_least(5, 1) ? "/sbin/vboxconfig" : "/etc/init.d/vboxdrv setup";
    const char* cannot_start =
        "         You will not be able to start VMs until this problem is fixed.\n";
    if (f.driver_warning == "kernel-module") {
        printf(
            "WARNING: The vboxdrv kernel module is not loaded. Either there is no module\n"
            "         available for the current kernel (%s) or it failed to\n"
            "         load. Please recompile the kernel module and install it by\n"
            "\n"
            "           sudo %s\n"
            "\n%s",
            u.release, setup, cannot_start);
    } else if (f.driver_warning == "device-missing") {
        printf(
            "WARNING: The character device /dev/vboxdrv does not exist. Try\n"
            "\n"
            "           sudo %s\n"
            "\n"
            "         and if that is not successful, try to re-install the package.\n"
            "\n%s",
            setup, cannot_start);
    } else if (f.driver_warning == "device-missing-debian") {
        printf(
            "WARNING: The character device /dev/vboxdrv does not exist.\n"
            "         Please install the virtualbox-dkms package and the appropriate\n"
            "         headers, most likely linux-headers-%s.\n"
            "\n%s",
            kernel_flavour(u.release).c_str(), cannot_start);
    } else if (f.driver_warning == "not-compiled") {
        printf(
            "WARNING: The compilation of the vboxdrv.ko kernel module failed during the\n"
            "         installation for some reason. Starting a VM will not be possible.\n"
            "         Please consult the User Manual for build instructions.\n");
    }
}

bool names_user(const char* variable, const char* user) {
    const char* value = getenv(variable);
    return value && *value && strcmp(value, user) == 0;
}

// The script's warnings, before anything the tool prints, --version included.
void print_script_warnings(const SIM_FAULTS& f) {
    print_driver_warning(f);
    if (f.user_name_warning) {
        printf(
            "WARNING: Unable to detect effective user name. VirtualBox might run incorrectly.\n");
    }
    // From 7.0.16 the script compares both variables with whoami's answer.
    const passwd* account = getpwuid(geteuid());
    if (f.version_at_least(7, 0, 16) && account &&
        (!names_user("LOGNAME", account->pw_name) || !names_user("USER", account->pw_name))) {
        printf(
            "WARNING: Environment variable LOGNAME or USER does not correspond to effective user "
            "id.\n");
    }
    fflush(stdout);
}

// VirtualBox reads its arguments in the codeset of the process locale: with
// one that is not UTF-8 (plain C, or a locale the host lacks) a non-ASCII
// byte does not survive, and a name arrives with '?' in its place.
void read_arguments_in_locale(std::vector<std::string>& args) {
    const char* locale = setlocale(LC_CTYPE, "");
    bool utf8 = locale && strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    setlocale(LC_CTYPE, "C");
    if (utf8) return;
    for (std::string& a : args) {
        for (char& c : a) {
            if (static_cast<unsigned char>(c) >= 0x80) c = '?';
        }
    }
}

// What VBoxManage prints when it cannot get the VirtualBox object, here
// because the registry cannot be read (VBoxSVC would refuse to start).
int print_server_failure(const SIM_HOME& home) {
    svc_log(home, "main",
            "VirtualBox: object creation failed: the settings file '" + home.registry_file() +
                "' cannot be read");
    fprintf(stderr,
            "VBoxManage: error: Failed to create the VirtualBox object!\n"
            "VBoxManage: error: Code NS_ERROR_FAILURE (0x80004005) - Operation failed (extended "
            "info not available)\n"
            "VBoxManage: error: Most likely, the VirtualBox COM server is not running or failed "
            "to start.\n");
    return 1;
}

int run_vboxmanage(SIM_CONTEXT& ctx, std::vector<std::string> args) {
    read_arguments_in_locale(args);
    // Global options before the subcommand.
    while (!args.empty() && (args[0] == "-q" || args[0] == "--nologo" || args[0] == "-nologo")) {
        args.erase(args.begin());
    }
    if (ctx.lock.acquire(ctx.home)) {
        // As a VirtualBox service that does not answer: with a result code.
        fprintf(stderr,
                "VBoxManage: error: Could not lock '%s' within %d seconds\n"
                "VBoxManage: error: Details: code NS_ERROR_FAILURE (0x80004005), component "
                "VirtualBoxWrap, interface IVirtualBox\n",
                ctx.home.lock_file().c_str(), LOCK_WAIT_SECONDS);
        return 1;
    }
    if (ctx.faults.load(ctx.home)) return 2;
    set_error_context(&ctx.home, ctx.faults.version_major(), ctx.faults.version_minor());
    print_script_warnings(ctx.faults);
    if (args.empty()) return syntax_error("", "No command given");
    SUBCOMMAND_HANDLER handler = nullptr;
    for (const SUBCOMMAND& s : subcommands) {
        if (args[0] == s.name) handler = s.handler;
    }
    if (!handler) return syntax_error("", "Invalid command '" + args[0] + "'");

    ctx.effect = apply_fault_rules(ctx.home, ctx.faults, args);
    if (ctx.effect.handled) return ctx.effect.exit_code;
    if (ctx.effect.endless) {
        // Other invocations, the VM process's included, go on meanwhile.
        ctx.lock.release();
        print_endlessly();
    }
    if (ctx.effect.hang_seconds > 0) {
        // A hung service call: other invocations go on meanwhile.
        ctx.lock.release();
        sleep_seconds(ctx.effect.hang_seconds);
        if (ctx.lock.acquire(ctx.home)) return 1;
    }
    if (handler != cmd_version && ctx.registry.load(ctx.home))
        return print_server_failure(ctx.home);
    ARGS a;
    a.subcommand = args[0];
    a.items.assign(args.begin() + 1, args.end());
    int exit_code = handler(ctx, a);
    if (ctx.effect.kill_caller) kill(getppid(), SIGKILL);
    return exit_code;
}

int vboxmanage_main(const std::string& program, const std::vector<std::string>& args) {
    SIM_CONTEXT ctx;
    if (sim_home_from_env(ctx.home)) return 1;
    append_call(ctx.home, getpid(), program, args);
    int rc = run_vboxmanage(ctx, args);
    if (rc == 2) append_call_to(ctx.home.syntax_errors_log(), getpid(), program, args);
    fflush(stdout);
    fflush(stderr);
    return rc;
}
}  // namespace

int main(int argc, char** argv) {
    // A caller that closed its standard streams must not have our own pipes
    // and files land on 0-2, where the VM process's /dev/null goes.
    int fd;
    while ((fd = open("/dev/null", O_RDWR)) >= 0 && fd < 3) {
    }
    if (fd >= 0) close(fd);
    // Keep stdout and stderr in the order written when both go to one pipe.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string program = base_name(argc > 0 ? argv[0] : "VBoxManage");
    // Under VirtualBox's names it answers as they do; under its own it
    // explains itself, before any home is touched.
    if (program != "VBoxManage" && program != "VBoxHeadless" && argc == 2 &&
        (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
        fputs(sim_usage_text(), stdout);
        return 0;
    }
    if (program == "VBoxHeadless") {
        SIM_HOME home;
        if (sim_home_from_env(home)) return 1;
        append_call(home, getpid(), program, std::vector<std::string>(argv + 1, argv + argc));
        return vm_process_main(argc, argv);
    }
    return vboxmanage_main(program, std::vector<std::string>(argv + 1, argv + argc));
}
