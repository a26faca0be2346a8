// Readers of VirtualBox's log text (VBox.log and its tail). Each takes the
// text already read; fetching and copying the files is vbox_base_logs.cc's.
// All are pure functions of their arguments and safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "controller/vbox_base.h"

// A tail read of `requested` bytes usually starts inside a line. When the
// text is at least requested - 115 bytes long (so the file probably did not
// fit), drops everything up to and including its first newline; a shorter
// text is the whole file and stays whole, as does a text with no newline.
void trim_log_tail(std::string& text, size_t requested);

// Reads the "%d:%d:%d.%d" stamp (hours, minutes, seconds, fraction) at the
// start of a VBox.log line. False when fewer than four numbers are found.
bool parse_log_time(const std::string& line, GUEST_LOG_TIME& time);

// a is later than b: hours, then minutes, seconds, and the fraction compared
// as a number.
bool log_time_later(const GUEST_LOG_TIME& a, const GUEST_LOG_TIME& b);

// The guest's lines of a VBox.log tail not relayed yet, in file order: every
// complete line (ending in a newline) holding "Guest Log:" whose stamp is
// later than `last`, each given from "Guest Log:" to the end of its line (the
// newline left out). `last` advances to the newest stamp relayed, so reading
// the same tail again gives nothing. A line still being written (no newline
// yet) waits for the next read.
std::vector<std::string> new_guest_log_lines(const std::string& text, GUEST_LOG_TIME& last);

// The front-end's process id from the whole VBox.log text: the first
// "Process ID: " line, its rest stripped of white space. 0 with pid set;
// -161 when there is no such line, the line is not complete yet, or its rest
// is not a positive decimal number (pid is then untouched). A pid of 0 or
// below must never come out of here: it would be killed as a process group.
int vbox_log_process_id(const std::string& text, int& pid);

// The failure codes VirtualBox writes to VBox.log, one test per cause; each
// is true when the text holds any of its cause's codes outside the guest's
// relayed lines (those holding "Guest Log:"), except the guest's own report
// of running out of memory, which is such a line.
//   hardware virtualization switched off in the firmware
bool log_text_shows_vm_extensions_disabled(const std::string& text);
//   another hypervisor holds the extensions
bool log_text_shows_vm_extensions_in_use(const std::string& text);
//   the processor has no hardware virtualization
bool log_text_shows_vm_extensions_unsupported(const std::string& text);
//   the power-up failed with no reason given
bool log_text_shows_powerup_failure(const std::string& text);
//   VirtualBox was refused host memory
bool log_text_shows_host_out_of_memory(const std::string& text);
//   the guest reported running out of memory
bool log_text_shows_guest_out_of_memory(const std::string& text);
