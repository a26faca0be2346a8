// What the fault-matrix cells share: the fault rules of vbox-sim, the result
// codes they print, and a faults file written only once the monitoring loop
// runs, so that one stage of a run can be faulted without the start-up.
#pragma once

#include "e2e/faults_once_looping.h"

// The codes, as tessaron reads them from the tool's text (signed).
constexpr int CODE_SESSION_LOCK = static_cast<int>(0x80bb0007u);
constexpr int CODE_SERVICE = static_cast<int>(0x80080005u);
constexpr int CODE_RPC = static_cast<int>(0x800706bau);
constexpr int CODE_E_FAIL = static_cast<int>(0x80004005u);
constexpr int CODE_NOT_FOUND = static_cast<int>(0x80bb0001u);
constexpr int CODE_TIMEOUT = -182;

// The action part of a command rule ("do ...", line end included).
extern const char* const DO_LOCK;
extern const char* const DO_SERVICE;
extern const char* const DO_RPC;
extern const char* const DO_E_FAIL;
extern const char* const DO_HANG;  // far past the wrapper's limit
extern const char* const DO_GARBAGE;
extern const char* const DO_SILENT;
extern const char* const DO_NO_VMSTATE;
