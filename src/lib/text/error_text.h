// Texts of the system's error codes (error_codes.h) and of the HTTP statuses
// passed through the same path.
#pragma once

#include "lib/text/error_codes.h"

// Constant text, or for a code without one "Error %d" in a buffer per thread,
// which the next such call in the same thread overwrites. Thread-safe.
const char* error_text(int code);
