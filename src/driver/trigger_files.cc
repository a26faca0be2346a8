// The completion and temporary-exit trigger files the guest leaves in shared/.
#include <cstdio>
#include <cstdlib>

#include "driver/guest_services.h"
#include "driver/log_msg.h"
#include "driver/shared_folder.h"

namespace {

// A name the job gives and that may be used: an unset one is no trigger, an
// unsafe one is refused (logged once, since presence is asked every second).
bool usable_name(const std::string& name, const char* what) {
    return !name.empty() && check_job_file_name_once(name, what);
}

bool trigger_present(const std::string& name, const char* what) {
    return usable_name(name, what) && shared_entry_exists(name);
}

// Line 1 into value (as read), line 2 into is_notice, the rest into message.
// Pieces of at most 1023 characters: a longer line's remainder is the next
// line.
void read_trigger_file(const std::string& name, const char* what, int& value, bool& is_notice,
                       std::string& message) {
    value = 0;
    message.clear();
    if (!usable_name(name, what)) return;
    FILE* f = open_shared_file(name);
    if (!f) return;
    char buf[1024];
    if (fgets(buf, sizeof(buf), f)) {
        value = atoi(buf);
        if (fgets(buf, sizeof(buf), f)) {
            is_notice = atoi(buf) != 0;
            while (fgets(buf, sizeof(buf), f)) message += buf;
        }
    }
    fclose(f);
}

}  // namespace

bool vm_completion_file_present(const VBOX_BASE& vm) {
    return trigger_present(vm.completion_trigger_file, "completion_trigger_file");
}

bool vm_temporary_exit_file_present(const VBOX_BASE& vm) {
    return trigger_present(vm.temporary_exit_trigger_file, "temporary_exit_trigger_file");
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
