#include "runtime/graphics_status.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "lib/fs/file_io.h"
#include "lib/text/error_codes.h"
#include "lib/text/strings.h"
#include "lib/text/text_stream.h"
#include "lib/util/clock.h"
#include "lib/xml/xml_reader.h"
#include "runtime/runtime_state.h"
#include "runtime/runtime_status.h"
#include "runtime/shm_segment.h"
#include "runtime/timer_steps.h"

namespace {

// One text waiting to be announced. The flag is published after the text
// (release) and tested before it is read (acquire); the mutex keeps a setter
// that replaces a pending text from writing it while the timer thread copies
// it.
struct ANNOUNCEMENT {
    std::mutex mutex;
    char text[ANNOUNCEMENT_SIZE] = "";
    std::atomic<bool> pending{false};
};

struct ANNOUNCEMENTS {
    ANNOUNCEMENT web_graphics_url;
    ANNOUNCEMENT remote_desktop_addr;
};

// Never destroyed: the timer thread may still be using it at exit.
ANNOUNCEMENTS& announcements() {
    static ANNOUNCEMENTS* a = new ANNOUNCEMENTS;
    return *a;
}

void set_pending(ANNOUNCEMENT& a, const char* text) {
    if (!text || is_standalone()) return;
    std::lock_guard<std::mutex> lock(a.mutex);
    strlcpy(a.text, text, sizeof(a.text));
    a.pending.store(true, std::memory_order_release);
}

// Sends the pending text in `format` when channel 3 is free. The timer thread
// is the channel's only writer, so a free channel stays free until the send.
void send_pending(ANNOUNCEMENT& a, const char* format, SHM_CHANNEL* channel) {
    if (!a.pending.load(std::memory_order_acquire) || channel_full(channel)) return;
    char message[ANNOUNCEMENT_SIZE + 64];
    {
        std::lock_guard<std::mutex> lock(a.mutex);
        snprintf(message, sizeof(message), format, a.text);
        a.pending.store(false, std::memory_order_release);
    }
    send_msg(channel, message);
}

void clear(ANNOUNCEMENT& a) {
    std::lock_guard<std::mutex> lock(a.mutex);
    a.text[0] = 0;
    a.pending = false;
}

// The inner loop over velto_status, after its start tag: 0 at its end tag,
// -112 when the input ends first.
int read_request_flags(XML_READER& xp, RUNTIME_STATUS& status) {
    while (!xp.next_tag()) {
        if (!xp.current_is_tag) continue;
        if (xp.tag_equals("/velto_status")) return 0;
        if (xp.read_int("no_heartbeat", status.no_heartbeat)) continue;
        if (xp.read_int("suspended", status.suspended)) continue;
        if (xp.read_int("quit_request", status.quit_request)) continue;
        if (xp.read_int("abort_request", status.abort_request)) continue;
        xp.read_int("network_suspended", status.network_suspended);
    }
    return ERR_XML_PARSE;
}

}  // namespace

void write_graphics_status(TEXT_STREAM& out, double updated_time, double cpu_time,
                           double elapsed_time, double fraction_done,
                           const RUNTIME_STATUS& status) {
    out.printf(
        "<graphics_status>\n"
        "    <updated_time>%f</updated_time>\n"
        "    <cpu_time>%f</cpu_time>\n"
        "    <elapsed_time>%f</elapsed_time>\n"
        "    <fraction_done>%f</fraction_done>\n"
        "    <velto_status>\n"
        "        <no_heartbeat>%d</no_heartbeat>\n"
        "        <suspended>%d</suspended>\n"
        "        <quit_request>%d</quit_request>\n"
        "        <abort_request>%d</abort_request>\n"
        "        <network_suspended>%d</network_suspended>\n"
        "    </velto_status>\n"
        "</graphics_status>\n",
        updated_time, cpu_time, elapsed_time, fraction_done, status.no_heartbeat, status.suspended,
        status.quit_request, status.abort_request, status.network_suspended);
}

int write_graphics_status(double cpu_time, double elapsed_time, double fraction_done) {
    FILE* f = fopen_retry(GRAPHICS_STATUS_FILE, "w");
    if (!f) return 0;
    // Each flag is read on its own: the file may mix two neighbouring ticks,
    // which a display can live with.
    RUNTIME_STATUS status;
    get_runtime_status(status);
    TEXT_STREAM out;
    out.init_file(f);
    write_graphics_status(out, now_seconds(), cpu_time, elapsed_time, fraction_done, status);
    fclose(f);
    return 0;
}

int read_graphics_status(XML_READER& xp, double& updated_time, double& cpu_time,
                         double& elapsed_time, double& fraction_done, RUNTIME_STATUS& status) {
    updated_time = cpu_time = elapsed_time = fraction_done = 0;
    status = RUNTIME_STATUS();
    if (!xp.expect_root("graphics_status")) return ERR_XML_PARSE;
    while (!xp.next_tag()) {
        if (!xp.current_is_tag) continue;
        if (xp.tag_equals("/graphics_status")) return 0;
        if (xp.tag_equals("velto_status")) {
            if (read_request_flags(xp, status)) return ERR_XML_PARSE;
            continue;
        }
        if (xp.read_double("updated_time", updated_time)) continue;
        if (xp.read_double("cpu_time", cpu_time)) continue;
        if (xp.read_double("elapsed_time", elapsed_time)) continue;
        xp.read_double("fraction_done", fraction_done);
    }
    return ERR_XML_PARSE;
}

int parse_graphics_status(const char* text, double& updated_time, double& cpu_time,
                          double& elapsed_time, double& fraction_done, RUNTIME_STATUS& status) {
    TEXT_STREAM in;
    in.init_read_buffer(text);
    XML_READER xp(&in);
    return read_graphics_status(xp, updated_time, cpu_time, elapsed_time, fraction_done, status);
}

int read_graphics_status(double& updated_time, double& cpu_time, double& elapsed_time,
                         double& fraction_done, RUNTIME_STATUS& status) {
    FILE* f = fopen_retry(GRAPHICS_STATUS_FILE, "r");
    if (!f) return ERR_FOPEN;
    TEXT_STREAM in;
    in.init_file(f);
    XML_READER xp(&in);
    int retval =
        read_graphics_status(xp, updated_time, cpu_time, elapsed_time, fraction_done, status);
    fclose(f);
    return retval;
}

void set_web_graphics_url(const char* url) {
    set_pending(announcements().web_graphics_url, url);
}

void set_remote_desktop_address(const char* address) {
    set_pending(announcements().remote_desktop_addr, address);
}

void reset_announcements() {
    clear(announcements().web_graphics_url);
    clear(announcements().remote_desktop_addr);
}

void announcement_step(SHM_SEGMENT* segment) {
    if (!segment) return;
    SHM_CHANNEL* channel = &segment->channels[SHM_ANNOUNCE];
    ANNOUNCEMENTS& a = announcements();
    send_pending(a.web_graphics_url, "<web_graphics_url>%s</web_graphics_url>", channel);
    send_pending(a.remote_desktop_addr, "<remote_desktop_addr>%s</remote_desktop_addr>", channel);
}
