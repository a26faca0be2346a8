// The interface version marker, for whoever inspects the program file. No
// code reads it; it is kept in the constant data through static links too.
#include "runtime/runtime.h"

extern "C" {
__attribute__((used, visibility("default"))) extern const char velto_api_version[] =
    "API_VERSION_7.5.0";
}
