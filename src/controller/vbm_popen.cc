// The VBoxManage runner: one run, and one command with its retries, trace
// records and error report.
#include <cerrno>
#include <string>

#include "controller/vbm_result.h"
#include "controller/vbm_spawn.h"
#include "controller/vbox_base.h"
#include "controller/vbox_script_warnings.h"
#include "lib/log/log_msg.h"
#include "lib/text/error_codes.h"
#include "lib/util/clock.h"

namespace {

const char SESSION_LOCK_MARK[] = "Another VirtualBox management";
const char SESSION_LOCK_NOTE[] =
    "Another VirtualBox management application has locked the session for\n"
    "this VM. VELTO cannot properly monitor this VM\n"
    "and so this job will be aborted.\n\n";
const char SERVICE_MARK[] = "Unable to communicate with VirtualBox";
const char SERVICE_NOTE[] =
    "Unable to communicate with VirtualBox.  VirtualBox may need to\n"
    "be reinstalled.\n\n";

// Adds a paragraph once per command, however many attempts meet its code.
void add_note(std::string& notes, const char* mark, const char* note) {
    if (notes.find(mark) == std::string::npos) notes += note;
}

// How many attempts after the first one a command gets at most.
constexpr int MAX_RETRIES = 5;

}  // namespace

int VBOX_BASE::vbm_popen_raw(const VBM_COMMAND& command, std::string& output,
                             VBM_EXIT_STATUS exit_status) {
    output.clear();
    int error = 0;
    int status = -1;
    bool cut = false;
    int rc = vbm_spawn_capture(command.args(), output, error, VBOXMANAGE_TIME_LIMIT, &status,
                               VBOXMANAGE_OUTPUT_LIMIT, &cut);
    // Whatever the kept part says, the tool is broken: its answer is not
    // known whole.
    if (cut) {
        log_msg("VBoxManage printed more than %zu bytes; dropped the rest and failed the run.",
                VBOXMANAGE_OUTPUT_LIMIT);
        // Its head is enough to tell what went wrong: megabytes of it would
        // only fill the log and the trace file.
        if (output.size() > VBOXMANAGE_CUT_OUTPUT_KEPT) output.resize(VBOXMANAGE_CUT_OUTPUT_KEPT);
    }
    // What a stopped run printed may hold no result code at all, which would
    // read as success; the run failed whatever its text says.
    if (rc == ERR_TIMEOUT) {
        log_msg("VBoxManage did not finish within %.0f seconds; stopped it.",
                VBOXMANAGE_TIME_LIMIT);
        return ERR_TIMEOUT;
    }
    if (rc == ERR_BUFFER_OVERFLOW) return ERR_BUFFER_OVERFLOW;
    if (rc != 0) {
        log_msg("vbm_popen popen failed! (%d).", error);
        return ERR_FOPEN;
    }
    vbox_script_warning_record().take(output);
    return vbm_run_result(output, status, exit_status == VBM_EXIT_STATUS::COUNTS);
}

int VBOX_BASE::vbm_popen(const VBM_COMMAND& command, std::string& output, const char* item,
                         bool log_error, bool retry_failures, bool log_trace,
                         VBM_EXIT_STATUS exit_status) {
    const std::string& line = command.line();
    int retries = 0;
    double pause = 1.0;
    std::string notes;
    int result;
    for (;;) {
        result = vbm_popen_raw(command, output, exit_status);
        if (log_trace) write_trace_entry(line, output, result);
        if (result == 0) break;
        // Another wait of the whole limit would only multiply the hang, and
        // a tool that floods its output would only do it again.
        if (result == ERR_TIMEOUT || result == ERR_BUFFER_OVERFLOW) break;
        // These codes are transient by nature (another session, a service
        // starting up), so they are waited out with growing pauses.
        bool always_retried = result == VBOX_E_SESSION_LOCKED || vbm_service_unreachable(result);
        if (result == VBOX_E_SESSION_LOCKED) add_note(notes, SESSION_LOCK_MARK, SESSION_LOCK_NOTE);
        if (vbm_service_unreachable(result)) add_note(notes, SERVICE_MARK, SERVICE_NOTE);
        if (always_retried && retries != 0) pause *= 2;
        if (!retry_failures && !always_retried) break;
        if (retries >= MAX_RETRIES) break;
        retries++;
        sleep_seconds(pause);
    }
    if (result != 0 && log_error) {
        if (!notes.empty()) output += "\nNotes:\n\n" + notes;
        log_msg("Error in %s for VM: %d\nCommand:\n%s\nOutput:\n%s", item, result, line.c_str(),
                output.c_str());
    }
    return result;
}
