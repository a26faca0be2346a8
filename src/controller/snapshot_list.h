// Reading the snapshot list VirtualBox prints for "snapshot <vm> list": which
// snapshots a checkpoint leaves behind as stale. A pure function of its
// arguments, safe on any thread.
#pragma once

#include <string>
#include <vector>

// The UUIDs to delete, in the order to delete them: the list's lines from the
// bottom up (the newest first), each line being the text between two
// newlines (text after the last newline is not looked at; the first line
// counts as if a newline came before it). A line holding "does not have any
// snapshots" ends the walk. Unless delete_all, a line with "*" (the current
// snapshot) is kept. A line holding "(UUID: " gives the text after it up to
// the next ")" on that line; lines without it, or without the ")", are
// skipped (descriptions, progress).
std::vector<std::string> stale_snapshot_uuids(const std::string& list_text, bool delete_all);
