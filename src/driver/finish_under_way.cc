/*
 * Stores a decided exit status in a record and replays it at a later start: the VM is cleaned up
 * and the process ends with that status. The guest's completion file is consulted only when no
 * record could be read.
 */
#include "driver/finish_under_way.h"

#include "driver/exit_paths.h"
#include "driver/guest_services.h"
#include "driver/loop_endings.h"
#include "job/finish_record.h"
#include "lib/log/log_msg.h"
#include "lib/text/error_codes.h"
#include "runtime/runtime.h"

void record_finish(int status, bool is_notice, const std::string& message) {
    VBOX_FINISH_RECORD record;
    record.status = status;
    record.is_notice = is_notice;
    // Without a notice the text is dropped, as the replay below passes on a message for notices
    // alone.
    if (is_notice) record.message = message;
    int retval = write_finish_record(record);
    if (retval) {
        log_msg("ERROR: %s could not be written (%d).", VBOX_FINISH_RECORD_FILENAME, retval);
    }
}

void finish_what_was_under_way(DRIVER_STATE& state) {
    VBOX_BASE& vm = *state.vm;
    if (vm.register_only) return;
    VBOX_FINISH_RECORD record;
    int retval = read_finish_record(record);
    // Other read errors pass without a log line; either way the completion file is tried next.
    if (retval == ERR_BAD_FORMAT) {
        log_msg("ERROR: %s cannot be read; it is passed over.", VBOX_FINISH_RECORD_FILENAME);
    }
    if (retval == 0) {
        log_msg("An earlier run was finishing this job (exit status %d); finishing it.",
                record.status);
        vm.vm_identifier = vm.vm_base_name;
        vm.cleanup();
        if (record.is_notice) finish_message(record.status, record.message.c_str(), true);
        end_with_status(record.status);
    }
    if (vm_completion_file_present(vm)) {
        vm.vm_identifier = vm.vm_base_name;
        end_on_completion_file(state);
    }
}
