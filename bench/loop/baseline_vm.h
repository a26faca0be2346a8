// The baseline's VM: created and started through vbox-sim in a home of its
// own, so that bench-baseline's queries find a running machine.
#pragma once

#include <string>

#include "job_run.h"

// Creates and starts the VM `name` in `home` (its folder under base_dir,
// a light guest). false (reason on stderr) when a command fails.
bool start_baseline_vm(const BENCH_PATHS& paths, const std::string& home,
                       const std::string& base_dir, const std::string& name);

// Powers it off; its process is killed later with the others if it stays.
void stop_baseline_vm(const BENCH_PATHS& paths, const std::string& home, const std::string& name);

// Runs one VBoxManage command with the stand-ins' environment for home and
// waits for it; its exit status (-1 when it could not run).
int run_vboxmanage(const BENCH_PATHS& paths, const std::string& home,
                   const std::vector<std::string>& args, const std::string& log_path);
