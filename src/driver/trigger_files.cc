// The completion and temporary-exit trigger files the guest leaves in shared/.
#include <set>
#include <string>

#include "driver/guest_file_limits.h"
#include "driver/guest_services.h"
#include "driver/shared_folder.h"
#include "driver/trigger_file_text.h"
#include "lib/log/log_msg.h"
#include "lib/text/error_codes.h"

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

// Refusals are said once per version of the file, however often it is read.
REFUSED_GUEST_FILES refused_triggers;

// The file's text as parse_trigger_file_text reads it; value 0 and message
// empty when it cannot be read or is refused. A file too big to read, or one
// whose message would reach the client cut at a NUL, is refused: the ending
// it asks for still comes, without its message. sent_whole tells which.
void read_trigger_file(const std::string& name, const char* what, const char* label, int& value,
                       bool& is_notice, std::string& message, bool& sent_whole) {
    value = 0;
    message.clear();
    sent_whole = true;
    if (!usable_name(name, what)) return;
    std::string text;
    SHARED_FILE_VERSION version;
    bool said_before = refused_triggers.still_refused(name);
    int retval = read_shared_file_within(name, TRIGGER_FILE_LIMIT, text, version);
    if (retval == ERR_FILE_TOO_BIG) {
        sent_whole = false;
        if (!said_before) {
            log_msg("ERROR: Refusing %s %s: %lld bytes, more than %lld.", label, name.c_str(),
                    version.size, TRIGGER_FILE_LIMIT);
        }
        refused_triggers.remember(name, version);
        return;
    }
    if (retval != 0) return;
    parse_trigger_file_text(text.data(), text.size(), value, is_notice, message);
    if (text.find('\0') != std::string::npos) {
        sent_whole = false;
        if (!said_before) {
            log_msg("ERROR: Refusing the message of %s %s: it holds a NUL byte.", label,
                    name.c_str());
        }
        refused_triggers.remember(name, version);
        message.clear();
    }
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

// The file stays in place, as every completion file does.
void read_completion_file(int& code, bool& is_notice, std::string& message, const VBOX_BASE& vm) {
    bool sent_whole;
    read_trigger_file(vm.completion_trigger_file, "completion_trigger_file",
                      "completion trigger file", code, is_notice, message, sent_whole);
    if (code) code = 1;
}

// A refused file is kept aside rather than deleted later: its name must go,
// or every start would end on it again.
void read_temporary_exit_file(int& delay, bool& is_notice, std::string& message,
                              const VBOX_BASE& vm) {
    const std::string& name = vm.temporary_exit_trigger_file;
    bool sent_whole;
    read_trigger_file(name, "temporary_exit_trigger_file", "temporary exit trigger file", delay,
                      is_notice, message, sent_whole);
    if (sent_whole) return;
    if (set_aside_shared_file(name) == 0) {
        refused_triggers.forget(name);
        log_msg("Temporary exit trigger file %s kept as %s%s.", name.c_str(), name.c_str(),
                REFUSED_SUFFIX);
    }
}

void delete_temporary_exit_file(const VBOX_BASE& vm) {
    if (!usable_name(vm.temporary_exit_trigger_file, "temporary_exit_trigger_file")) return;
    if (delete_shared_file(vm.temporary_exit_trigger_file) != 0) {
        log_msg("ERROR: can't delete temporary exit trigger file %s",
                vm.temporary_exit_trigger_file.c_str());
    }
}
