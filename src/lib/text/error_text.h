// Texts of the system's error codes (error_codes.h) and of the HTTP statuses
// passed through the same path.
#pragma once

#include "lib/text/error_codes.h"

// Constant text, or "Error %d" in a static buffer that the next call of an
// unknown code overwrites (not thread-safe for unknown codes).
const char* error_text(int code);
