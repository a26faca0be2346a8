#include "e2e/faults_once_looping.h"

#include <chrono>
#include <cstdio>
#include <fstream>

#include "e2e/e2e_harness.h"

FaultsOnceLooping::FaultsOnceLooping(const std::string& home, const std::string& rules)
    : thread([this, home, rules] {
          const std::string log = home + "/vbox-sim-calls.log";
          while (!stop) {
              if (e2e_file_text(log).find("cpuexecutioncap") != std::string::npos) {
                  std::string tmp = home + "/faults.tmp";
                  std::ofstream(tmp) << rules;
                  rename(tmp.c_str(), (home + "/vbox-sim-faults.txt").c_str());
                  return;
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
      }) {}

FaultsOnceLooping::~FaultsOnceLooping() {
    stop = true;
    thread.join();
}
