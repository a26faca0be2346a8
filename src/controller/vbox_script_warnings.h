// The warnings that VirtualBox's start script on Linux prints before the
// output of every VBoxManage command, --version included. They are taken off
// the captured text so that every reader sees only the tool's own output,
// and kept apart: some of them say that no VM can start on this host.
#pragma once

#include <string>

// The first line of each warning, as the script prints it.
constexpr const char* VBOX_KERNEL_MODULE_WARNING =
    "WARNING: The vboxdrv kernel module is not loaded.";
constexpr const char* VBOX_DEVICE_MISSING_WARNING =
    "WARNING: The character device /dev/vboxdrv does not exist.";
constexpr const char* VBOX_MODULE_NOT_COMPILED_WARNING =
    "WARNING: The compilation of the vboxdrv.ko kernel module failed";
constexpr const char* VBOX_USER_NAME_WARNING = "WARNING: Unable to detect effective user name.";
constexpr const char* VBOX_USER_ENVIRONMENT_WARNING =
    "WARNING: Environment variable LOGNAME or USER does not correspond to effective user id.";

// What the script said before one command's output: the known start of the
// first warning of each kind, or null when there was none.
struct VBOX_SCRIPT_WARNINGS {
    // The kernel driver is missing, unloaded or never built: no VM starts.
    const char* driver = nullptr;
    // The script could not tell who runs it; VirtualBox carries on.
    const char* user = nullptr;
};

// Removes the script's warnings from the start of output, each with its
// indented (and blank) continuation lines, and returns which they were.
// Text after them, and any warning the script does not print, is left alone.
VBOX_SCRIPT_WARNINGS strip_vbox_script_warnings(std::string& output);

// What the runner learned from the script across one run of the wrapper.
class VBOX_SCRIPT_WARNING_RECORD {
  public:
    // Strips output (strip_vbox_script_warnings) and keeps what it held as
    // the last command's warnings. A user warning is logged the first time
    // only: the script repeats it before every command, the state poll's
    // included.
    void take(std::string& output);
    // The warnings before the last command's output.
    const VBOX_SCRIPT_WARNINGS& last() const { return last_; }

  private:
    VBOX_SCRIPT_WARNINGS last_;
    bool user_warning_logged_ = false;
};

// The record of this process, fed by every VBoxManage run.
VBOX_SCRIPT_WARNING_RECORD& vbox_script_warning_record();
