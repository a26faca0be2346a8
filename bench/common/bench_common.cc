/*
 * Small helpers that turn kernel and slot-runner text into numbers and print the results. The
 * readers of /proc answer -1 when they find nothing, so test for a negative value before taking
 * differences, while the statistics answer 0 for no values. No state is kept between calls, and
 * the statistics sort a copy passed by value, so the caller's order survives.
 */
#include "bench_common.h"

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

double monotonic_now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

namespace {

// The value of "se.sum_exec_runtime : <ms>" in a sched file; -1 without it.
double sched_runtime_ms(const std::string& path) {
    // The "e" opens the file close-on-exec, so a program started meanwhile doesn't inherit it.
    FILE* f = fopen(path.c_str(), "re");
    if (!f) return -1;
    char line[256];
    double ms = -1;
    while (fgets(line, sizeof(line), f)) {
        if (strncmp(line, "se.sum_exec_runtime", 19) != 0) continue;
        const char* colon = strchr(line, ':');
        if (colon) ms = strtod(colon + 1, nullptr);
        break;
    }
    fclose(f);
    return ms;
}

}  // namespace

double process_cpu_ms(pid_t pid) {
    std::string task_dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(task_dir.c_str());
    if (!dir) return -1;
    double total = 0;
    bool any = false;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        double ms = sched_runtime_ms(task_dir + "/" + e->d_name + "/sched");
        // A thread can end between readdir and this read; it is left out rather than failing the
        // whole sum.
        if (ms < 0) continue;
        total += ms;
        any = true;
    }
    closedir(dir);
    return any ? total : -1;
}

long peak_rss_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0) return strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

std::vector<RUNNER_EVENT> read_runner_events(const std::string& path) {
    std::vector<RUNNER_EVENT> events;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        RUNNER_EVENT e;
        // A line without a leading number and a name, such as a blank one, is dropped; one without
        // further fields is kept.
        if (!(words >> e.time >> e.name)) continue;
        std::string field;
        while (words >> field) e.fields.push_back(field);
        events.push_back(e);
    }
    return events;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // For 50 values and p = 95 this is ceil(47.5) = 48, the value at index 47. For p = 0 the rank
    // is 0 and is raised to 1 below.
    size_t rank = static_cast<size_t>(std::ceil(p / 100 * values.size()));
    if (rank < 1) rank = 1;
    if (rank > values.size()) rank = values.size();
    return values[rank - 1];
}

void print_row(const std::string& figure, const std::string& value, const std::string& target,
               const std::string& verdict) {
    printf("ROW\t%s\t%s\t%s\t%s\n", figure.c_str(), value.c_str(), target.c_str(), verdict.c_str());
    fflush(stdout);
}

const char* verdict(bool passed) {
    return passed ? "pass" : "FAIL";
}
