/*
 * Turns timer runs into tab-separated lines and back, reads whole log files, and matches a run's
 * arguments against a VBoxManage command. Readers drop lines that don't parse and give an empty
 * list for a file that can't be opened.
 */
#include "records.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "vbox-sim/calls_log.h"

namespace {

// The whole text must be a number: "13.0x" leaves end at the x. Empty text also leaves end at a
// '\0', hence the separate check.
bool parse_seconds(const std::string& text, double& value) {
    char* end = nullptr;
    value = strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0';
}

}  // namespace

std::string vbm_run_line(const VBM_RUN& run) {
    char head[128];
    snprintf(head, sizeof(head), "%.6f\t%.6f\t%s\t%d", run.start, run.end, run.status.c_str(),
             run.running ? 1 : 0);
    std::string line = head;
    for (const std::string& a : run.args) line += "\t" + escape_field(a);
    return line + "\n";
}

bool parse_vbm_run(const std::string& line, VBM_RUN& run) {
    // The calls log's field format, read back by vbox-sim's own reader.
    std::vector<std::string> f = split_fields(line);
    // The size comes first, as the fields after it are indexed.
    if (f.size() < 4 || (f[3] != "0" && f[3] != "1") || f[2].empty()) return false;
    if (!parse_seconds(f[0], run.start) || !parse_seconds(f[1], run.end)) return false;
    run.status = f[2];
    run.running = f[3] == "1";
    run.args.clear();
    run.args.assign(f.begin() + 4, f.end());
    return true;
}

std::vector<VBM_RUN> read_vbm_runs(const std::string& path) {
    std::vector<VBM_RUN> runs;
    std::ifstream in(path);
    std::string line;
    VBM_RUN run;
    while (std::getline(in, line)) {
        if (parse_vbm_run(line, run)) runs.push_back(run);
    }
    return runs;
}

std::vector<INTERVAL> read_sleeps(const std::string& path) {
    std::vector<INTERVAL> sleeps;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        INTERVAL s;
        // Refuses a line with one number, and one that ends before it starts.
        if (words >> s.start >> s.end && s.end >= s.start) sleeps.push_back(s);
    }
    return sleeps;
}

bool is_vm_command(const VBM_RUN& run, const std::string& command,
                   const std::vector<std::string>& action) {
    // The bound leaves room for the VM name, so i + 2 is at most the end. For "-q controlvm vm1
    // pause", i is 1 and the rest is "pause". The first match decides, so a VM named like the
    // command is not mistaken for it.
    for (size_t i = 0; i + 1 < run.args.size(); i++) {
        if (run.args[i] != command) continue;
        std::vector<std::string> rest(run.args.begin() + static_cast<long>(i) + 2, run.args.end());
        return rest == action;
    }
    return false;
}

bool is_controlvm(const VBM_RUN& run, const std::string& action) {
    return is_vm_command(run, "controlvm", {action});
}
