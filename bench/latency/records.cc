#include "records.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
        size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab - from));
        if (tab == std::string::npos) return fields;
        from = tab + 1;
    }
}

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
    for (const std::string& a : run.args) line += "\t" + escape(a);
    return line + "\n";
}

bool parse_vbm_run(const std::string& line, VBM_RUN& run) {
    std::vector<std::string> f = split_tabs(line);
    if (f.size() < 4 || (f[3] != "0" && f[3] != "1") || f[2].empty()) return false;
    if (!parse_seconds(f[0], run.start) || !parse_seconds(f[1], run.end)) return false;
    run.status = f[2];
    run.running = f[3] == "1";
    run.args.clear();
    for (size_t i = 4; i < f.size(); i++) run.args.push_back(unescape(f[i]));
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
        if (words >> s.start >> s.end && s.end >= s.start) sleeps.push_back(s);
    }
    return sleeps;
}

bool is_controlvm(const VBM_RUN& run, const std::string& action) {
    for (size_t i = 0; i + 2 < run.args.size(); i++) {
        if (run.args[i] == "controlvm") return run.args[i + 2] == action;
    }
    return false;
}
