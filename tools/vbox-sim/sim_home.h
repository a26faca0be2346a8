// Where the simulated VirtualBox keeps its state: the per-user directory
// $VBOX_USER_HOME (else $HOME/.VirtualBox), as VirtualBox does.
#pragma once

#include <string>

struct SIM_HOME {
    std::string dir;

    // The registry of machines and media.
    std::string registry_file() const { return dir + "/VirtualBox.xml"; }
    // The service log VirtualBox's VBoxSVC writes.
    std::string svc_log() const { return dir + "/VBoxSVC.log"; }
    // Every invocation's argument vector, one line each (see calls_log.h).
    std::string calls_log() const { return dir + "/vbox-sim-calls.log"; }
    // The invocations that ended in a syntax error (exit 2), in the calls
    // log's format. VBoxManage prints no result code for these, so a caller
    // that reads only the text would take them for success: tests check
    // that this file stays absent.
    std::string syntax_errors_log() const { return dir + "/vbox-sim-syntax-errors.log"; }
    // Fault rules and host settings: $VBOX_SIM_FAULTS, else this file.
    std::string faults_file() const;
    // How often each counted fault rule has fired.
    std::string fault_counts_file() const { return dir + "/vbox-sim-fault-counts"; }
    std::string lock_file() const { return dir + "/vbox-sim.lock"; }
};

// Finds and creates the directory. 0, or -1 with a message on stderr when
// neither VBOX_USER_HOME nor HOME is set, the directory cannot be made, or
// (without VBOX_USER_HOME) $HOME holds a real VirtualBox's settings, in
// .VirtualBox or .config/VirtualBox, which the stand-in must not overwrite
// or shadow.
int sim_home_from_env(SIM_HOME& home);

// How long acquire waits for the lock before it fails.
constexpr int LOCK_WAIT_SECONDS = 60;

// The exclusive lock every invocation holds on the state while it reads or
// changes it, so concurrent slots sharing a home stay consistent. Waits for
// the lock (at most LOCK_WAIT_SECONDS, then -1 with errno ETIMEDOUT);
// released by release() or the destructor (and by exit).
struct SIM_LOCK {
    int fd = -1;
    int acquire(const SIM_HOME& home);
    void release();
    ~SIM_LOCK() { release(); }
};
