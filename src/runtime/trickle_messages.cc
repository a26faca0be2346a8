#include "runtime/trickle_messages.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "lib/fs/dir_listing.h"
#include "lib/fs/directories.h"
#include "lib/fs/file_info.h"
#include "lib/fs/file_io.h"
#include "lib/fs/file_ops.h"
#include "lib/text/error_codes.h"
#include "lib/text/strings.h"
#include "runtime/client_messages.h"
#include "runtime/logical_names.h"
#include "runtime/shm_segment.h"
#include "runtime/timer_steps.h"
#include "runtime/upload_status_file.h"

namespace {

struct UPLOAD_STATUS {
    std::string name;
    int status;
};

struct TRICKLE_STATE {
    // Set by the job after its file is complete, taken by the timer thread.
    std::atomic<bool> have_new_trickle_up{false};
    std::atomic<bool> have_new_upload_file{false};
    std::atomic<bool> watching{false};
    std::atomic<bool> have_trickle_down{true};

    // Appended by the timer thread while the job reads it.
    std::mutex upload_mutex;
    std::vector<UPLOAD_STATUS> uploads;
};

// Never destroyed: the timer thread may still be using it at exit.
TRICKLE_STATE& state() {
    static TRICKLE_STATE* s = new TRICKLE_STATE;
    return *s;
}

const char NEW_TRICKLE_UP_NOTICE[] = "<have_new_trickle_up/>\n";
const char NEW_UPLOAD_FILE_NOTICE[] = "<have_new_upload_file/>\n";

// The slot directory's entries, hidden names left out.
std::vector<std::string> slot_entries() {
    char dir[4096];
    absolute_path("", dir);
    std::vector<std::string> names;
    DIR_LISTER lister(dir);
    for (std::string name; lister.next_entry(name);) names.push_back(name);
    return names;
}

}  // namespace

// Written beside trickle_up.xml and renamed over it, so the file is always
// a whole trickle: a run that ends half-way leaves nothing the next run
// could announce again.
const char TRICKLE_UP_TEMP_FILE[] = ".trickle_up.xml.tmp";

int velto_send_trickle_up(const char* variety, const char* text) {
    if (!variety || !text) return ERR_NULL;
    FILE* f = fopen_retry(TRICKLE_UP_TEMP_FILE, "wb");
    if (!f) return ERR_FOPEN;
    bool whole = fprintf(f, "<variety>%s</variety>\n", variety) >= 0;
    size_t len = strlen(text);
    if (whole && len) whole = fwrite(text, 1, len, f) == len;
    // A failed flush loses the text as surely as a failed write.
    if (fclose(f) != 0) whole = false;
    if (!whole) {
        delete_file(TRICKLE_UP_TEMP_FILE);
        return ERR_WRITE;
    }
    // rename(2) itself: a fallback that moves files would put it inside a
    // directory standing in the way.
    if (rename(TRICKLE_UP_TEMP_FILE, TRICKLE_UP_FILE) != 0) {
        delete_file(TRICKLE_UP_TEMP_FILE);
        return ERR_RENAME;
    }
    state().have_new_trickle_up.store(true, std::memory_order_release);
    return 0;
}

bool announce_waiting_trickle_up() {
    if (!is_regular_file_nofollow(TRICKLE_UP_FILE)) return false;
    state().have_new_trickle_up.store(true, std::memory_order_release);
    return true;
}

int velto_upload_file(const char* logical_name) {
    std::string physical;
    int retval = resolve_file_name(logical_name, physical);
    if (retval) return retval;
    std::string request = std::string(UPLOAD_REQUEST_PREFIX) + logical_name;
    FILE* f = fopen_retry(request.c_str(), "w");
    if (!f) return ERR_FOPEN;
    fclose(f);
    TRICKLE_STATE& s = state();
    s.have_new_upload_file.store(true, std::memory_order_release);
    s.watching.store(true, std::memory_order_release);
    return 0;
}

int upload_file_status(const char* logical_name) {
    if (!logical_name) return ERR_NOT_FOUND;
    TRICKLE_STATE& s = state();
    std::lock_guard<std::mutex> lock(s.upload_mutex);
    for (const UPLOAD_STATUS& u : s.uploads) {
        if (u.name == logical_name) return u.status;
    }
    return ERR_NOT_FOUND;
}

bool receive_trickle_down(char* buffer, int size) {
    TRICKLE_STATE& s = state();
    s.watching.store(true, std::memory_order_release);
    // Taken before the listing, so that an announcement the timer thread
    // records meanwhile stays set even when this listing finds nothing.
    if (!s.have_trickle_down.exchange(false, std::memory_order_acq_rel)) return false;
    for (const std::string& name : slot_entries()) {
        if (name.find("trickle_down") == std::string::npos) continue;
        if (size > 0) strncpy(buffer, name.c_str(), size);
        s.have_trickle_down.store(true, std::memory_order_release);
        return true;
    }
    return false;
}

void handle_upload_file_status() {
    const size_t prefix_len = strlen(UPLOAD_STATUS_PREFIX);
    std::vector<UPLOAD_STATUS> found;
    for (const std::string& entry : slot_entries()) {
        if (entry.compare(0, prefix_len, UPLOAD_STATUS_PREFIX) != 0) continue;
        int status;
        if (read_upload_status_file(entry.c_str(), status)) continue;
        found.push_back({entry.substr(prefix_len, UPLOAD_NAME_SIZE - 1), status});
    }
    TRICKLE_STATE& s = state();
    std::lock_guard<std::mutex> lock(s.upload_mutex);
    s.uploads.insert(s.uploads.end(), found.begin(), found.end());
}

void reset_trickle_messages() {
    TRICKLE_STATE& s = state();
    s.have_new_trickle_up = false;
    s.have_new_upload_file = false;
    s.watching = false;
    s.have_trickle_down = true;
    std::lock_guard<std::mutex> lock(s.upload_mutex);
    s.uploads.clear();
}

void trickle_notice_step(SHM_SEGMENT* segment) {
    if (!segment) return;
    TRICKLE_STATE& s = state();
    // Taken before sending, so that a request the job makes while the notice
    // goes out stays pending for the next second instead of being cleared
    // unannounced; put back when the channel is full.
    bool trickle_up = s.have_new_trickle_up.exchange(false, std::memory_order_acq_rel);
    bool upload = s.have_new_upload_file.exchange(false, std::memory_order_acq_rel);
    if (!trickle_up && !upload) return;
    char text[64] = "";
    if (trickle_up) strlcat(text, NEW_TRICKLE_UP_NOTICE, sizeof(text));
    if (upload) strlcat(text, NEW_UPLOAD_FILE_NOTICE, sizeof(text));
    if (send_msg(&segment->channels[SHM_TRICKLE_UP], text)) return;
    if (trickle_up) s.have_new_trickle_up.store(true, std::memory_order_release);
    if (upload) s.have_new_upload_file.store(true, std::memory_order_release);
}

bool trickle_down_watching() {
    return state().watching.load(std::memory_order_acquire);
}

void handle_trickle_down_message(const char* message) {
    TRICKLE_DOWN_MESSAGE m = parse_trickle_down_message(message);
    if (m.have_trickle_down) state().have_trickle_down.store(true, std::memory_order_release);
    if (m.upload_file_status) handle_upload_file_status();
}
