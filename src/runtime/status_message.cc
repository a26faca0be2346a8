/*
 * Formats the two kinds of status text and places them in the status channel. Values go through a
 * bounded buffer into a string, and send_msg then accepts it or refuses it if the last message is
 * still unread. The timer's path reads the runtime state and ignores a refusal, while the job's
 * path takes its values as arguments and returns the refusal as an error. Without a segment
 * neither path sends anything.
 */
#include "runtime/status_message.h"

#include <cstdarg>
#include <cstdio>

#include "lib/text/error_codes.h"
#include "runtime/runtime.h"
#include "runtime/shm_segment.h"

namespace {

// A 1024-byte text that appends are cut to.
struct STATUS_BUFFER {
    char text[1024] = {};
    // Stays at most 1023, and text[used] is the terminating NUL, so the next append overwrites
    // that NUL and continues the text.
    size_t used = 0;

    // The format attribute counts the implicit this as argument 1, hence 2 and 3. vsnprintf
    // returns the length it wanted, not what it stored, so used is clamped: with 1000 bytes used,
    // a 50-character append stores 23 and used becomes 1023 instead of 1050. Later appends then
    // return at once.
    void append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (used >= sizeof(text) - 1) return;
        va_list ap;
        va_start(ap, format);
        int n = vsnprintf(text + used, sizeof(text) - used, format, ap);
        va_end(ap);
        if (n < 0) return;
        used += (size_t)n;
        if (used > sizeof(text) - 1) used = sizeof(text) - 1;
    }
};

// A zero count is left out of the message altogether.
void append_bytes(STATUS_BUFFER& b, double sent, double received) {
    if (sent != 0) b.append("<bytes_sent>%f</bytes_sent>\n", sent);
    if (received != 0) b.append("<bytes_received>%f</bytes_received>\n", received);
}

}  // namespace

std::string timer_status_text(const TIMER_STATUS_VALUES& v) {
    STATUS_BUFFER b;
    b.append(
        "<current_cpu_time>%e</current_cpu_time>\n<checkpoint_cpu_time>%e</checkpoint_cpu_time>\n",
        v.cpu_time, v.checkpoint_cpu_time);
    if (v.want_network) b.append("<want_network>1</want_network>\n");
    // Zero is a real report and is sent; only a negative fraction is left out.
    if (v.fraction_done >= 0) {
        double range = v.fraction_done_end - v.fraction_done_start;
        // A fraction of 0.5 in the range 0.5 to 0.75 is sent as 0.5 + 0.5 * 0.25 = 0.625.
        b.append("<fraction_done>%e</fraction_done>\n",
                 v.fraction_done_start + v.fraction_done * range);
    }
    append_bytes(b, v.bytes_sent, v.bytes_received);
    return b.text;
}

std::string app_status_text(double cpu_time, double checkpoint_cpu_time, double fraction_done,
                            int other_pid, double bytes_sent, double bytes_received) {
    STATUS_BUFFER b;
    b.append(
        "<current_cpu_time>%e</current_cpu_time>\n<checkpoint_cpu_time>%e</checkpoint_cpu_time>\n"
        "<fraction_done>%e</fraction_done>\n",
        cpu_time, checkpoint_cpu_time, fraction_done);
    if (other_pid != 0) b.append("<other_pid>%d</other_pid>\n", other_pid);
    append_bytes(b, bytes_sent, bytes_received);
    return b.text;
}

void send_timer_status(double cpu_time, double checkpoint_cpu_time) {
    SHM_SEGMENT* segment = runtime_segment();
    if (!segment) return;
    RUNTIME_STATE& s = runtime_state();
    TIMER_STATUS_VALUES v;
    v.cpu_time = cpu_time;
    v.checkpoint_cpu_time = checkpoint_cpu_time;
    v.want_network = s.want_network != 0;
    v.fraction_done = s.fraction_done;
    v.fraction_done_start = s.fraction_done_start;
    v.fraction_done_end = s.fraction_done_end;
    v.bytes_sent = s.bytes_sent;
    v.bytes_received = s.bytes_received;
    send_msg(&segment->channels[SHM_STATUS], timer_status_text(v).c_str());
}

int report_app_status(double cpu_time, double checkpoint_cpu_time, double fraction_done) {
    return report_app_status_ex(cpu_time, checkpoint_cpu_time, fraction_done, 0, 0, 0);
}

int report_app_status_ex(double cpu_time, double checkpoint_cpu_time, double fraction_done,
                         int other_pid, double bytes_sent, double bytes_received) {
    SHM_SEGMENT* segment = runtime_segment();
    // A job running without a client has nobody to tell, which counts as success.
    if (!segment) return 0;
    std::string text = app_status_text(cpu_time, checkpoint_cpu_time, fraction_done, other_pid,
                                       bytes_sent, bytes_received);
    return send_msg(&segment->channels[SHM_STATUS], text.c_str()) ? 0 : ERR_WRITE;
}
