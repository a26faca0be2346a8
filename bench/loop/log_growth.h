// Making a slot look old: a VM log and a trace file grown in place.
#pragma once

#include <string>

// Appends lines in VirtualBox's log format ("HH:MM:SS.ffffff text", stamps
// rising, no guest lines) to a VM's VBox.log until it holds at least
// target bytes. false when it cannot be written.
bool grow_vm_log(const std::string& path, long target);

// The lines grow_vm_log writes, for count lines from the line index first.
std::string vm_log_filler(long first, long count);

// Appends the file's own records to itself, as often as it takes for it to
// hold at least target bytes (a file of whole records stays one). false
// when it is empty or cannot be written.
bool grow_by_own_records(const std::string& path, long target);
