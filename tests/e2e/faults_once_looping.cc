/*
 * Once the watcher's first lambda sees the loop running, its second puts the complete rules in
 * place with a rename.
 */
#include "e2e/faults_once_looping.h"

#include <cstdio>
#include <fstream>

FaultsOnceLooping::FaultsOnceLooping(const std::string& home, const std::string& rules)
    : watch([home] { return e2e_loop_runs(home); },
            [home, rules] {
                std::string tmp = home + "/faults.tmp";
                // The unnamed stream closes at the semicolon, so the text is on file before the
                // rename.
                std::ofstream(tmp) << rules;
                rename(tmp.c_str(), (home + "/vbox-sim-faults.txt").c_str());
            }) {}
