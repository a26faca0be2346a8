// What the timing VBoxManage itself adds outside the span it records: its
// own exec before its first clock reading and its exit after the last.
#pragma once

#include <string>

// The median, over `samples` runs of the timer around /bin/true, of
// (its recorded start - the moment before posix_spawn) + (the moment it was
// reaped - its recorded end), in seconds; -1 when it could not be run.
double timer_outside_seconds(const std::string& timer, const std::string& scratch_dir,
                             int samples = 30);
