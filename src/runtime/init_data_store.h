// The runtime's own copy of the init data, read at start-up and again when
// the client announces a change. The record is the runtime's: load and copy
// it from one thread (the worker's); none of these is safe to call while
// another thread loads.
#pragma once

#include "runtime/app_init_data.h"

// Fills the runtime's record from init_data.xml in the current directory.
// The record is cleared first with checkpoint_period 300, which it keeps when
// the file cannot be read or has no root; a parsed file sets it from its own
// element (0 without one, which the runtime counts as 300). 0; -108 when the
// file is missing or cannot be opened; or the parser's error, the values read
// before it kept. Each failure is reported on standard error with the
// runtime's message prefix, as "running in standalone mode".
int load_init_data();

// Copies the runtime's record into aid (with its own project preferences).
// Returns 0.
int get_init_data(APP_INIT_DATA& aid);

// The runtime's record, for the runtime's own parts.
APP_INIT_DATA& runtime_init_data();
