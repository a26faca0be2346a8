// The command line of bench-loop.
#pragma once

#include <string>
#include <vector>

struct LOOP_OPTIONS {
    std::string build;     // the build directory: src/driver/tessaron, sim-bin/, bench-bin/
    std::string work;      // scratch directory; empty: a fresh mktemp -d
    std::string tessaron;  // the measured program; empty: <build>/src/driver/tessaron
    int iterations = 300;  // loop iterations in each measurement window
    int repeats = 3;       // runs of each kind made side by side
    std::vector<std::string> phases = {"main", "load", "slots"};
    int wait_pid = 0;  // a process to outlive before the phases after main
    bool keep = false;
};

// Fills o from argv; false (with the reason on stderr) for a wrong command line.
bool parse_loop_options(int argc, char** argv, LOOP_OPTIONS& o);

bool wants_phase(const LOOP_OPTIONS& o, const std::string& phase);
