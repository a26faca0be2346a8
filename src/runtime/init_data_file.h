// Reading and writing init_data.xml.
#pragma once

#include <cstddef>
#include <cstdio>

#include "runtime/app_init_data.h"

// Reads the whole file into aid (cleared first, fraction_done_end 1).
// 0; -112 for a missing root, a missing end tag or damaged project
// preferences; or the error of the nested preferences parser. Values read
// before a failure are kept; without a root aid is left as it was. The
// project_preferences element is kept as raw lines read from f itself, its
// own tag lines included (see dup_element). Messages go to standard error;
// their time text is a per-thread buffer, so this is thread-safe for
// distinct files and records.
int parse_init_data_file(FILE* f, APP_INIT_DATA& aid);

// A project's preferences take a few kilobytes. A larger element is left out
// (project_preferences null, one log line) rather than held all run long.
constexpr size_t PROJECT_PREFERENCES_LIMIT = 1024 * 1024;

// Writes aid in the file's format. Returns 0. Project preferences are left
// out when null or empty; otherwise the stored text, which carries its own
// tag lines, is written inside a second pair of tags, so reading the file
// back gives a text that still begins with the tag lines (nested once more).
int write_init_data(FILE* f, const APP_INIT_DATA& aid);
