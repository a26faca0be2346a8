// debugvm <vm> statistics [--reset] [--pattern <pattern>]: the VM's
// statistics counters as VirtualBox prints them (an XML document of
// <Counter c="..." unit="..." name="..."/> elements). The simulated VM has
// the byte counters of its first network card, which the VM process advances
// while the cable is connected.
#include <cstdio>

#include "com_error.h"
#include "sim_context.h"

namespace {

// VirtualBox's statistics patterns: '*' and '?' wildcards, alternatives
// separated by '|'.
bool glob_match(const char* p, const char* s) {
    // Walks pattern and name together and handles '*' by recursion. For "a*c" against "abc", 'a'
    // matches, then the rest "c" is tried against "bc", which fails, and against "c", which
    // matches.
    for (; *p; p++, s++) {
        if (*p == '*') {
            // The rest of the pattern is tried at each remaining position. The end of the name is
            // tested after the attempt, so '*' can also stand for nothing or for the whole tail.
            // This loop only ends by returning.
            for (const char* t = s;; t++) {
                if (glob_match(p + 1, t)) return true;
                if (!*t) return false;
            }
        }
        // The name must still have a character here, so '?' does not match at its end.
        if (!*s || (*p != '?' && *p != *s)) return false;
    }
    // The pattern must cover the whole name: "Receive" alone does not match a longer counter name,
    // "*Receive*" does.
    return !*s;
}

// True when one of the alternatives matches. An empty pattern, as when --pattern is not given,
// selects every counter. For "a|b" the first round takes "a" with the bar at 1, the second starts
// at 2 and takes "b" up to the end.
bool pattern_matches(const std::string& pattern, const std::string& name) {
    if (pattern.empty()) return true;
    size_t start = 0;
    for (;;) {
        size_t bar = pattern.find('|', start);
        std::string one = pattern.substr(start, bar == std::string::npos ? bar : bar - start);
        if (glob_match(one.c_str(), name.c_str())) return true;
        if (bar == std::string::npos) return false;
        start = bar + 1;
    }
}

// Ties a printed name to the field that holds its count. The pointer leads into the caller's
// SIM_MACHINE, so that machine must outlive the counter and stay where it is.
struct COUNTER {
    std::string name;
    long long* value;
};

}  // namespace

int cmd_debugvm(SIM_CONTEXT& ctx, ARGS& args) {
    std::string vm, sub, pattern;
    if (!args.next(vm, "VM name or UUID") || !args.next(sub, "subcommand")) return 2;
    if (sub != "statistics") return unknown_option("debugvm", sub);
    bool reset = false;
    while (!args.done()) {
        if (args.flag("--reset")) {
            reset = true;
        } else if (!args.option("--pattern", pattern)) {
            return unknown_option("debugvm", args.peek());
        }
    }
    SIM_MACHINE m;
    if (!load_live_machine(ctx, vm, m))
        return machine_not_found(vm, "FindMachine(Bstr(a->argv[0]).raw(), ptrMachine.asOutParam())",
                                 1250, "VBoxManageDebugVM.cpp");
    if (!state_has_process(m.state)) {
        std::string dot = ctx.faults.version_at_least(7, 0) ? "." : "";
        return print_plain_error("Machine '" + vm + "' is not currently running" + dot);
    }
    std::vector<COUNTER> counters;
    // Without a network card the list stays empty, and the output is a Statistics element with no
    // counters in it.
    if (m.nic1 != "none") {
        counters.push_back({"/Devices/e1000#0/ReceiveBytes", &m.rx_bytes});
        counters.push_back({"/Devices/e1000#0/TransmitBytes", &m.tx_bytes});
    }
    // A reset prints no statistics. It zeroes the matching counters through their pointers, which
    // changes m itself, so saving m is what makes the reset last. The machine is saved even when
    // the pattern matched nothing.
    if (reset) {
        for (COUNTER& c : counters) {
            if (pattern_matches(pattern, c.name)) *c.value = 0;
        }
        return save_machine(m) ? 1 : 0;
    }
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<Statistics>\n";
    for (const COUNTER& c : counters) {
        // A counter that does not match is left out silently. A pattern without any match still
        // gives a complete document and status 0.
        if (!pattern_matches(pattern, c.name)) continue;
        out += "<Counter c=\"" + std::to_string(*c.value) + "\" unit=\"bytes\" name=\"" + c.name +
               "\"/>\n";
    }
    out += "</Statistics>\n\n";
    fputs(out.c_str(), stdout);
    return 0;
}
