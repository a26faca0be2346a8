// Trickle-up messages: the guest's trickle trigger files and the periodic
// CPU-time trickle. The runtime holds one trickle until the client collects
// it, and a second one written before that replaces it; so a trickle is
// handed over only while none waits, and a trigger file leaves shared/ only
// once its trickle was handed over. What waits is taken in a later pass.
#include <cstdio>
#include <set>
#include <string>

#include "driver/guest_file_limits.h"
#include "driver/guest_services.h"
#include "driver/shared_folder.h"
#include "lib/fs/file_info.h"
#include "lib/fs/file_ops.h"
#include "lib/log/log_msg.h"
#include "lib/text/error_codes.h"
#include "lib/text/error_text.h"
#include "runtime/trickle_messages.h"

namespace {

// Process start state: the first trickle goes out once elapsed time reaches
// a period.
double last_trickle_time = 0;

// The client has not collected the previous trickle yet.
bool trickle_waiting() {
    return path_exists_nofollow(TRICKLE_UP_FILE);
}

// Names whose refused entry could not be removed (a directory): passed over
// until a regular file takes its place, or the refusal would be logged every
// pass for ever. Main thread only.
std::set<std::string> refused_entries_left;

bool refused_entry_still_there(const std::string& name) {
    if (!refused_entries_left.count(name)) return false;
    if (!shared_regular_file_exists(name)) return true;
    refused_entries_left.erase(name);
    return false;
}

// A regular file that could not be read stays for a later pass: it is the
// guest's message. Anything else (a link, a FIFO) was planted to redirect the
// read and can never be sent: the entry goes, never what a link points at (a
// directory cannot be removed and stays).
void handle_unreadable(const std::string& name) {
    log_msg("ERROR: can't read trickle trigger file %s", name.c_str());
    if (shared_regular_file_exists(name)) return;
    log_msg("ERROR: Refusing trickle trigger file %s: not a regular file.", name.c_str());
    delete_shared_file(name);
    if (shared_entry_exists(name)) refused_entries_left.insert(name);
}

// Trickles too big to send whose file could not be set aside either.
REFUSED_GUEST_FILES refused_for_size;

// A text the runtime cannot hand over whole: kept aside for the project to
// find, never deleted unsent. If it cannot be moved it stays, passed over
// until it changes.
void refuse_trickle(const std::string& name, const SHARED_FILE_VERSION& version) {
    if (set_aside_shared_file(name) == 0) {
        log_msg("Trickle trigger file %s kept as %s%s.", name.c_str(), name.c_str(),
                REFUSED_SUFFIX);
        return;
    }
    log_msg("ERROR: can't set aside trickle trigger file %s; it stays.", name.c_str());
    refused_for_size.remember(name, version);
}

}  // namespace

void relay_trickle_files(VBOX_BASE& vm) {
    for (const std::string& name : vm.trickle_trigger_files) {
        if (!check_job_file_name_once(name, "trickle_trigger_file")) continue;
        if (!shared_entry_exists(name) || refused_entry_still_there(name)) continue;
        if (refused_for_size.still_refused(name)) continue;
        if (trickle_waiting()) return;

        log_msg("Reporting a trickle. (%s)", name.c_str());
        std::string text;
        SHARED_FILE_VERSION version;
        int read_status = read_shared_file_within(name, TRICKLE_FILE_LIMIT, text, version);
        if (read_status == ERR_FILE_TOO_BIG) {
            log_msg("ERROR: Refusing trickle trigger file %s: %lld bytes, more than %lld.",
                    name.c_str(), version.size, TRICKLE_FILE_LIMIT);
            refuse_trickle(name, version);
            continue;
        }
        if (read_status != 0) {
            handle_unreadable(name);
            continue;
        }
        if (text.find('\0') != std::string::npos) {
            log_msg("ERROR: Refusing trickle trigger file %s: it holds a NUL byte.", name.c_str());
            refuse_trickle(name, version);
            continue;
        }
        int retval = velto_send_trickle_up(name.c_str(), text.c_str());
        if (retval) {
            log_msg("velto_send_trickle_up() failed: %s (%d)", error_text(retval), retval);
            // The file stays; the later ones wait behind it to keep the order.
            return;
        }
        if (delete_shared_file(name) != 0)
            log_msg("ERROR: can't delete trickle trigger file %s", name.c_str());
    }
}

void send_cpu_time_trickle(double elapsed_time, double trickle_period) {
    if (trickle_period > elapsed_time - last_trickle_time) return;
    if (trickle_waiting()) return;

    last_trickle_time = elapsed_time;
    log_msg("Status Report: Trickle-Up Event.");
    char text[256];
    snprintf(text, sizeof(text), "<cpu_time>%f</cpu_time>", last_trickle_time);
    int retval = velto_send_trickle_up("cpu_time", text);
    if (retval) log_msg("Sending Trickle-Up Event failed (%d).", retval);
}

void reset_cpu_time_trickle() {
    last_trickle_time = 0;
}
