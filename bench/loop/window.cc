/*
 * Follows one VM through the calls log and derives the CPU time per query from two samples.
 * step_window feeds new log lines to see_call, which learns the VM's name, waits for its startvm,
 * counts its queries and schedules a sample when the window should open or close; take_sample runs
 * once that time has come. A result or an error ends the window, and later steps do nothing.
 */
#include "window.h"

#include "bench_common.h"
#include "log_growth.h"

namespace {

// Half a second after a query the loop is asleep: its iteration's work,
// the every-10th-iteration accounting included, is done.
const double SAMPLE_DELAY = 0.5;
const double GROW_AFTER = 3;

void take_sample(LOOP_WINDOW& w) {
    double cpu = process_cpu_ms(w.pid);
    if (cpu < 0) {
        w.error = "the measured process ended before the window closed";
        return;
    }
    if (w.cpu_start < 0) {
        w.cpu_start = cpu;
        w.calls_start = w.sample_calls;
    } else {
        // Divides by the queries between the samples: from 12 ms at call 21 to 102 ms at call 321
        // is 90 / 300 = 0.3 ms.
        w.per_query_ms = (cpu - w.cpu_start) / (w.sample_calls - w.calls_start);
    }
    w.sample_at = -1;
}

void see_call(LOOP_WINDOW& w, const CALL_LINE& c, double now) {
    if (c.program != "VBoxManage") return;
    std::string sub = call_subcommand(c);
    if (w.vm_name.empty()) {
        if (sub == "createvm") {
            std::string name, base;
            for (size_t i = 0; i + 1 < c.args.size(); i++) {
                if (c.args[i] == "--name") name = c.args[i + 1];
                if (c.args[i] == "--basefolder") base = c.args[i + 1];
            }
            // Slots may share a home and its log, so only the createvm for this slot's folder
            // counts.
            if (base == w.slot_dir) w.vm_name = name;
        }
        return;
    }
    if (call_vm(c) != w.vm_name) return;
    if (sub == "startvm") w.vm_started = true;
    if (sub != "showvminfo" || !w.vm_started) return;
    w.calls++;
    if (w.loop_start < 0) w.loop_start = now;
    if (w.sample_at >= 0 || w.pid <= 0) return;
    bool opens = w.cpu_start < 0 && now >= w.loop_start + w.warmup;
    bool closes = w.cpu_start >= 0 && w.calls >= w.calls_start + w.iterations;
    if (opens || closes) {
        w.sample_at = now + SAMPLE_DELAY;
        // Kept apart from calls, which may rise before the sample is taken.
        w.sample_calls = w.calls;
    }
}

}  // namespace

double LOOP_WINDOW::remaining(double now) const {
    // Queries come about once a second, so their number serves as seconds.
    if (loop_start < 0) return warmup + iterations;
    if (cpu_start < 0) return loop_start + warmup - now + iterations;
    return calls_start + iterations - calls;
}

void open_window(LOOP_WINDOW& w) {
    if (w.vm_name.empty()) {
        for (const CALL_LINE& c : read_all_calls(w.calls_path)) {
            if (c.program != "VBoxManage" || call_subcommand(c) != "createvm") continue;
            for (size_t i = 0; i + 3 < c.args.size(); i++) {
                if (c.args[i] == "--name" && c.args[i + 2] == "--basefolder" &&
                    c.args[i + 3] == w.slot_dir)
                    w.vm_name = c.args[i + 1];
            }
        }
    }
    w.tail = CALLS_TAIL(w.calls_path, file_size(w.calls_path));
}

void step_window(LOOP_WINDOW& w, double now) {
    if (w.done()) return;
    for (const CALL_LINE& c : w.tail.read_new()) see_call(w, c, now);
    if (w.grow_log_to > 0 && !w.grown && w.loop_start >= 0 && now >= w.loop_start + GROW_AFTER) {
        // Set before the attempt, so the log is grown only once.
        w.grown = true;
        std::string log = w.slot_dir + "/" + w.vm_name + "/Logs/VBox.log";
        if (!grow_vm_log(log, w.grow_log_to)) w.error = "cannot grow " + log;
    }
    if (w.sample_at >= 0 && now >= w.sample_at) take_sample(w);
}
