/*
 * Turns the command line into a RUNNER_OPTIONS through a table that pairs an option's name with
 * the kind of its value and the field it fills. parse_options looks an argument up there, sets
 * flags itself and hands other values to set_value, which converts them and writes through the
 * pointer. Fields whose option is not given keep the struct's defaults. The first bad argument
 * ends the parse, and what was stored before it stays in o.
 */
#include "options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/text/error_codes.h"

namespace {

const char USAGE[] =
    "usage: slot-runner --slot-dir DIR [options] [-- job arguments]\n"
    "  --job DIR               copy this job folder into the slot first\n"
    "  --program PATH          the job program (default tessaron, searched on PATH)\n"
    "  --scenario FILE         timed client actions (see README)\n"
    "  --events FILE           append a time line of runs and requests (see README)\n"
    "  --collect-dir DIR       where trickles and uploads go (default <slot-dir>_collected)\n"
    "  --json                  print the summary as JSON\n"
    "  --mmap                  share the segment through velto_mmap_file (shm_key -1)\n"
    "  --client-pid            name a client process in the init data; the job\n"
    "                          then needs no heartbeats\n"
    "  --max-runs N            runs in all, restarts after temporary exits included (10)\n"
    "  --timeout SECONDS       then ask the job to quit, and kill it (and any VM it\n"
    "                          left in the slot) if it has not gone after as long\n"
    "                          again, at most 60 s (default: never)\n"
    "  --slot N  --result-name NAME  --wu-name NAME  --app-name NAME\n"
    "  --client-version X.Y.Z  --ncpus N  --wu-cpu-time SECONDS\n"
    "  --cpu-usage-limit PCT  --max-bytes-sec-up N  --max-bytes-sec-down N\n"
    "  --daily-xfer-limit-mb N  --checkpoint-period SECONDS  --rsc-memory-bound BYTES\n"
    "  --p-features TEXT       the host's processor features (default: x86-64 with\n"
    "                          vmx; \"\" for none)\n"
    "  --using-sandbox  --vbox-window\n";

enum VALUE_KIND { FLAG, TEXT, INT, NUMBER };

// The kind must match the type behind target: bool for FLAG, std::string for TEXT, int for INT,
// double for NUMBER. target is a void pointer, so the compiler does not catch a wrong pair.
struct OPTION_SPEC {
    const char* name;
    VALUE_KIND kind;
    void* target;
};

bool parse_int(const char* s, int& out) {
    char* end = nullptr;
    errno = 0;
    long v = strtol(s, &end, 10);
    // The whole text must be a number: "10x" leaves end at the x, and "" leaves it at s. out is
    // written only on success, so a refused value does not disturb the field.
    if (errno || end == s || *end || v < -2147483647L || v > 2147483647L) return false;
    out = static_cast<int>(v);
    return true;
}

bool parse_number(const char* s, double& out) {
    char* end = nullptr;
    errno = 0;
    double v = strtod(s, &end);
    if (errno || end == s || *end) return false;
    out = v;
    return true;
}

bool parse_version(const char* s, RUNNER_OPTIONS& o) {
    int a = 0, b = 0, c = 0;
    char extra = 0;
    // The %c catches trailing text: "7.24.1" converts three items and passes, while "7.24.1x"
    // converts four and "7.24" two, and both are refused.
    if (sscanf(s, "%d.%d.%d%c", &a, &b, &c, &extra) != 3) return false;
    o.major_version = a;
    o.minor_version = b;
    o.release = c;
    return true;
}

int set_value(const OPTION_SPEC& spec, const char* value, std::string& error) {
    bool ok = true;
    switch (spec.kind) {
        // Text can't fail, so an empty value is accepted; --p-features "" needs that to replace
        // the default.
        case TEXT:
            *static_cast<std::string*>(spec.target) = value;
            break;
        case INT:
            ok = parse_int(value, *static_cast<int*>(spec.target));
            break;
        case NUMBER:
            ok = parse_number(value, *static_cast<double*>(spec.target));
            break;
        case FLAG:
            break;
    }
    if (ok) return 0;
    error = std::string("bad value for --") + spec.name + ": " + value;
    return ERR_BAD_FORMAT;
}

}  // namespace

const char* usage_text() {
    return USAGE;
}

int parse_options(int argc, const char* const* argv, RUNNER_OPTIONS& o, std::string& error) {
    const OPTION_SPEC specs[] = {
        {"job", TEXT, &o.job_dir},
        {"slot-dir", TEXT, &o.slot_dir},
        {"collect-dir", TEXT, &o.collect_dir},
        {"program", TEXT, &o.program},
        {"scenario", TEXT, &o.scenario_file},
        {"events", TEXT, &o.events_file},
        {"json", FLAG, &o.json},
        {"mmap", FLAG, &o.mmap_segment},
        {"client-pid", FLAG, &o.client_pid_mode},
        {"max-runs", INT, &o.max_runs},
        {"timeout", NUMBER, &o.timeout},
        {"slot", INT, &o.slot},
        {"result-name", TEXT, &o.result_name},
        {"wu-name", TEXT, &o.wu_name},
        {"app-name", TEXT, &o.app_name},
        {"ncpus", NUMBER, &o.ncpus},
        {"wu-cpu-time", NUMBER, &o.wu_cpu_time},
        {"cpu-usage-limit", NUMBER, &o.cpu_usage_limit},
        {"max-bytes-sec-up", NUMBER, &o.max_bytes_sec_up},
        {"max-bytes-sec-down", NUMBER, &o.max_bytes_sec_down},
        {"daily-xfer-limit-mb", NUMBER, &o.daily_xfer_limit_mb},
        {"checkpoint-period", NUMBER, &o.checkpoint_period},
        {"rsc-memory-bound", NUMBER, &o.rsc_memory_bound},
        {"p-features", TEXT, &o.p_features},
        {"using-sandbox", FLAG, &o.using_sandbox},
        {"vbox-window", FLAG, &o.vbox_window},
    };
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        // Tested before the lookup, so a --help or --json after it goes to the job. With nothing
        // behind it, program_args ends up empty.
        if (!strcmp(arg, "--")) {
            o.program_args.assign(argv + i + 1, argv + argc);
            break;
        }
        if (!strcmp(arg, "--help") || !strcmp(arg, "-h")) {
            error = "help";
            return ERR_BAD_FORMAT;
        }
        // Fills three fields, so it does not fit the table's single target. The bounds test comes
        // first so that argv is not read past its last argument.
        if (!strcmp(arg, "--client-version")) {
            if (i + 1 >= argc || !parse_version(argv[++i], o)) {
                error = "--client-version wants X.Y.Z";
                return ERR_BAD_FORMAT;
            }
            continue;
        }
        const OPTION_SPEC* spec = nullptr;
        for (const OPTION_SPEC& s : specs) {
            // The dashes are tested first, so arg + 2 is not read for a shorter argument such as
            // "-". The match is exact: "--slot=3" is unknown.
            if (!strncmp(arg, "--", 2) && !strcmp(arg + 2, s.name)) spec = &s;
        }
        if (!spec) {
            error = std::string("unknown option: ") + arg;
            return ERR_BAD_FORMAT;
        }
        if (spec->kind == FLAG) {
            *static_cast<bool*>(spec->target) = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = std::string("--") + spec->name + " wants a value";
            return ERR_BAD_FORMAT;
        }
        // The next argument is the value whatever it looks like, so "--slot -1" stores -1.
        int retval = set_value(*spec, argv[++i], error);
        if (retval) return retval;
    }
    if (o.slot_dir.empty()) {
        error = "--slot-dir is required";
        return ERR_BAD_FORMAT;
    }
    while (o.slot_dir.size() > 1 && o.slot_dir.back() == '/') o.slot_dir.pop_back();
    if (o.max_runs < 1) o.max_runs = 1;
    // Must follow the trimming of trailing slashes: "/tmp/s/" has become "/tmp/s" and gives
    // "/tmp/s_collected", beside the slot. Untrimmed it would give "/tmp/s/_collected", a folder
    // inside it.
    if (o.collect_dir.empty()) o.collect_dir = o.slot_dir + "_collected";
    return 0;
}
