// The completion and temporary-exit trigger files the guest leaves in shared/.
#include <set>
#include <string>

#include "driver/guest_services.h"
#include "driver/shared_folder.h"
#include "driver/trigger_file_text.h"
#include "lib/log/log_msg.h"

namespace {

// A name the job gives and that may be used: an unset one is no trigger, an
// unsafe one is refused (logged once, since presence is asked every second).
bool usable_name(const std::string& name, const char* what) {
    return !name.empty() && check_job_file_name_once(name, what);
}

// Only a regular file is a trigger. Anything else at the name (a directory,
// a FIFO, a link) cannot be read as one, and a directory cannot even be
// removed: taken for a temporary-exit trigger, it would end every start at
// its first iteration, for ever. Said once, since presence is asked every
// second.
bool trigger_present(const std::string& name, const char* what, const char* label) {
    if (!usable_name(name, what) || !shared_entry_exists(name)) return false;
    if (shared_regular_file_exists(name)) return true;
    static std::set<std::string> refused;  // main thread only
    if (refused.insert(std::string(what) + '\n' + name).second) {
        log_msg("ERROR: Refusing %s %s: not a regular file.", label, name.c_str());
    }
    return false;
}

// The file's text as parse_trigger_file_text reads it; value 0 and message
// empty when it cannot be read.
void read_trigger_file(const std::string& name, const char* what, int& value, bool& is_notice,
                       std::string& message) {
    value = 0;
    message.clear();
    if (!usable_name(name, what)) return;
    std::string text;
    if (read_shared_file(name, text) != 0) return;
    parse_trigger_file_text(text.data(), text.size(), value, is_notice, message);
}

}  // namespace

bool vm_completion_file_present(const VBOX_BASE& vm) {
    return trigger_present(vm.completion_trigger_file, "completion_trigger_file",
                           "completion trigger file");
}

bool vm_temporary_exit_file_present(const VBOX_BASE& vm) {
    return trigger_present(vm.temporary_exit_trigger_file, "temporary_exit_trigger_file",
                           "temporary exit trigger file");
}

void read_completion_file(int& code, bool& is_notice, std::string& message, const VBOX_BASE& vm) {
    read_trigger_file(vm.completion_trigger_file, "completion_trigger_file", code, is_notice,
                      message);
    if (code) code = 1;
}

void read_temporary_exit_file(int& delay, bool& is_notice, std::string& message,
                              const VBOX_BASE& vm) {
    read_trigger_file(vm.temporary_exit_trigger_file, "temporary_exit_trigger_file", delay,
                      is_notice, message);
}

void delete_temporary_exit_file(const VBOX_BASE& vm) {
    if (!usable_name(vm.temporary_exit_trigger_file, "temporary_exit_trigger_file")) return;
    if (delete_shared_file(vm.temporary_exit_trigger_file) != 0) {
        log_msg("ERROR: can't delete temporary exit trigger file %s",
                vm.temporary_exit_trigger_file.c_str());
    }
}
