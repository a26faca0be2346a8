// Faults that begin once tessaron's monitoring loop runs, so that the
// start-up's own VBoxManage runs go through unharmed.
#pragma once

#include <string>

#include "e2e/when_then.h"

// Writes `rules` as vbox-sim's faults file in `home` once the calls log shows
// the loop's first iteration (its CPU cap), atomically. Stops watching when
// destroyed.
class FaultsOnceLooping {
  public:
    FaultsOnceLooping(const std::string& home, const std::string& rules);

  private:
    WHEN_THEN watch;
};
