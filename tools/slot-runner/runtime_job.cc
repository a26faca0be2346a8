// A job for the slot-runner's end-to-end tests that uses the real runtime the
// way the wrapper does: diagnostics with 0x227, then init_options with the
// wrapper's options (primary process, client watching, control requests; no
// timer status, no acting on requests), so the runtime's timer thread does
// the segment work and the job acts on RUNTIME_STATUS itself.
//
//   runtime_job STEPS
//
// Every 0.2 s the job reports its status (CPU time STEP * 1.5 s, the
// checkpoint CPU time a step behind, fraction STEP / STEPS). After two steps
// it sends the trickle "progress" and asks for result.txt (a file it writes)
// to be uploaded, and announces a web graphics URL. While suspended it makes
// no progress; a quit or a lost client ends it with a temporary exit of a
// day, an abort with finish_message(194). After STEPS steps, once the upload
// is answered (or a while has passed), it ends with finish_message(0, "done",
// true). What it notices goes to standard error, which diagnostics put in
// stderr.txt in the slot.
#include <cstdio>
#include <cstdlib>

#include "diagnostics/diagnostics.h"
#include "lib/util/clock.h"
#include "runtime/graphics_status.h"
#include "runtime/runtime.h"
#include "runtime/trickle_messages.h"

namespace {

constexpr double TICK = 0.2;
constexpr double CPU_PER_STEP = 1.5;
constexpr int SIDE_TRAFFIC_STEP = 2;
constexpr int UPLOAD_PATIENCE_TICKS = 100;  // 20 s for the client's verdict
constexpr const char UPLOAD_NAME[] = "result.txt";
constexpr const char GRAPHICS_URL[] = "http://localhost:52011/";

int start_runtime() {
    int retval = init_diagnostics(DIAG_DEFAULT_FLAGS);
    if (retval) return retval;
    RUNTIME_OPTIONS opts;
    opts.primary_process = 1;
    opts.watch_client = 1;
    opts.accept_control_requests = 1;
    return init_options(opts);
}

int write_upload_file() {
    FILE* f = fopen(UPLOAD_NAME, "w");
    if (!f) return -108;
    fputs("the result\n", f);
    return fclose(f) ? -103 : 0;
}

void send_side_traffic() {
    int retval = velto_send_trickle_up("progress", "two steps done");
    fprintf(stderr, "trickle sent %d\n", retval);
    retval = write_upload_file();
    if (!retval) retval = velto_upload_file(UPLOAD_NAME);
    fprintf(stderr, "upload requested %d\n", retval);
    set_web_graphics_url(GRAPHICS_URL);
}

void report(int step, int steps) {
    double cpu = step * CPU_PER_STEP;
    double checkpoint = step > 0 ? (step - 1) * CPU_PER_STEP : 0;
    int retval = report_app_status(cpu, checkpoint, double(step) / steps);
    if (retval) fprintf(stderr, "status at step %d dropped %d\n", step, retval);
}

}  // namespace

int main(int argc, char** argv) {
    int steps = argc == 2 ? atoi(argv[1]) : 0;
    if (steps <= SIDE_TRAFFIC_STEP) {
        fprintf(stderr, "usage: runtime_job STEPS (more than %d)\n", SIDE_TRAFFIC_STEP);
        return 2;
    }
    int retval = start_runtime();
    if (retval) {
        fprintf(stderr, "runtime start-up failed %d\n", retval);
        return 3;
    }
    fprintf(stderr, "started standalone %d\n", is_standalone() ? 1 : 0);

    SHARED_RUNTIME_STATUS& status = runtime_status();
    int step = 0, ticks_after_last_step = 0, upload_status = -161;
    bool suspended = false;
    double start = now_seconds();
    for (int tick = 1;; tick++) {
        sleep_seconds(start + tick * TICK - now_seconds());
        if (status.abort_request) {
            fprintf(stderr, "abort at step %d\n", step);
            finish_message(194, "aborted", false);
        }
        if (status.quit_request || status.no_heartbeat) {
            fprintf(stderr, "%s at step %d\n", status.quit_request ? "quit" : "client lost", step);
            retval = temporary_exit(86400, "quit", false);
            fprintf(stderr, "temporary exit failed %d\n", retval);
            return 4;
        }
        if (bool(status.suspended) != suspended) {
            suspended = status.suspended;
            fprintf(stderr, "%s at step %d\n", suspended ? "suspended" : "resumed", step);
        }
        int now = upload_file_status(UPLOAD_NAME);
        if (now != upload_status) fprintf(stderr, "upload %s status %d\n", UPLOAD_NAME, now);
        upload_status = now;

        if (!suspended && step < steps) {
            step++;
            if (step == SIDE_TRAFFIC_STEP) send_side_traffic();
        }
        report(step, steps);
        if (step < steps) continue;
        if (upload_status != -161 || ++ticks_after_last_step > UPLOAD_PATIENCE_TICKS) {
            fprintf(stderr, "finish after %d steps\n", step);
            finish_message(0, "done", true);
        }
    }
}
