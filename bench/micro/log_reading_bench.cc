// What a poll pays for VBox.log, against the ways it replaced: two copies and
// two reads of the log a poll (one for the failure checks' tail, one for the
// guest-line relay) against one of each; and copying the whole log into the
// slot against copying only what was appended. The log grows by one line
// before every call, as a running VM's does.
//
//     bench-micro-log_reading [--work DIR] [--calls K]
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_common.h"
#include "controller/log_copy.h"
#include "controller/vbox_vm.h"
#include "lib/fs/file_io.h"

namespace {

const char* const LOG = "velto_bench/Logs/VBox.log";
const char* const LINE = "00:12:34.567890 VMMDev: HGCM: a line a running VM writes now and then\n";

void append(const char* path, const std::string& text) {
    FILE* f = fopen(path, "ab");
    if (!f) {
        perror(path);
        exit(1);
    }
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// A log of about `bytes`, written fresh.
void write_log(size_t bytes) {
    unlink(LOG);
    std::string block;
    while (block.size() < (1 << 20)) block += LINE;
    size_t written = 0;
    while (written + block.size() <= bytes) {
        append(LOG, block);
        written += block.size();
    }
    std::string rest;
    while (written + rest.size() + strlen(LINE) <= bytes) rest += LINE;
    append(LOG, rest);
}

// Median wall-clock milliseconds of one call, the log growing before each.
double median_ms(int calls, const std::function<void()>& call) {
    std::vector<double> ms;
    for (int i = 0; i < calls; i++) {
        append(LOG, LINE);
        double start = monotonic_now();
        call();
        ms.push_back((monotonic_now() - start) * 1000);
    }
    return median(ms);
}

std::string ms_text(double ms) {
    char text[64];
    snprintf(text, sizeof(text), ms < 1 ? "%.3f ms" : "%.1f ms", ms);
    return text;
}

std::string size_text(size_t bytes) {
    return bytes >= (1 << 20) ? std::to_string(bytes >> 20) + " MB"
                              : std::to_string(bytes >> 10) + " KB";
}

}  // namespace

int main(int argc, char** argv) {
    std::string work;
    int calls = 50;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--work")) work = argv[i + 1];
        if (!strcmp(argv[i], "--calls")) calls = atoi(argv[i + 1]);
    }
    if (work.empty()) {
        char tmpl[] = "/tmp/bench-log-XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        work = tmpl;
    }
    mkdir(work.c_str(), 0700);
    // The controller reads the VM's log relative to the slot, the working
    // directory.
    if (chdir(work.c_str()) != 0) {
        perror(work.c_str());
        return 1;
    }
    mkdir("velto_bench", 0700);
    mkdir("velto_bench/Logs", 0700);
    if (access("velto_bench/Logs", W_OK) != 0) {
        perror("velto_bench/Logs");
        return 1;
    }
    vboxmanage::VBOX_VM vm;
    vm.vm_base_name = "velto_bench";
    vm.online = true;

    for (size_t bytes : {size_t(10) << 10, size_t(100) << 20}) {
        write_log(bytes);
        std::string size = size_text(bytes);
        vm.refresh_vm_log(true);  // the first, whole copy is not what a poll pays
        std::string tail;
        double two = median_ms(calls, [&] {
            vm.read_vm_log(tail, true, 8192);
            vm.report_guest_log();
        });
        double one = median_ms(calls, [&] { vm.refresh_vm_log(true); });
        print_row("VBox.log per poll, " + size + " log: two copies and reads (before)",
                  ms_text(two), "report", "report");
        print_row("VBox.log per poll, " + size + " log: one copy and read (now)", ms_text(one),
                  "report", "report");

        LOG_COPIER copier;
        copier.copy(LOG, "appended_copy.log");
        double whole =
            median_ms(bytes > (1 << 20) ? 5 : calls, [&] { copy_file(LOG, "whole_copy.log"); });
        double appended = median_ms(calls, [&] { copier.copy(LOG, "appended_copy.log"); });
        print_row("VBox.log copy into the slot, " + size + " log: whole file", ms_text(whole),
                  "report", "report");
        print_row("VBox.log copy into the slot, " + size + " log: appended part only (now)",
                  ms_text(appended), "report", "report");
    }
    unlink(LOG);
    unlink("VBox.log");
    unlink("whole_copy.log");
    unlink("appended_copy.log");
    rmdir("velto_bench/Logs");
    rmdir("velto_bench");
    if (chdir("/") == 0) rmdir(work.c_str());
    return 0;
}
