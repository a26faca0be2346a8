// The result code of one VBoxManage run, read from its text: the tool's exit
// status says nothing that the wrapper relies on, except for the few
// operations that ask for it (VBM_EXIT_STATUS).
#pragma once

#include <string>

#include "lib/text/error_codes.h"

// Codes with a meaning of their own for the wrapper. The service codes come
// in pairs: what Windows prints, and what the same condition prints on Linux.
constexpr int VBOX_E_SESSION_LOCKED = static_cast<int>(0x80BB0007u);       // always retried
constexpr int VBOX_E_SERVICE_UNREACHABLE = static_cast<int>(0x80080005u);  // always retried
// NS_ERROR_FACTORY_NOT_REGISTERED: the service could not be started or reached.
constexpr int VBOX_E_SERVICE_NOT_REGISTERED = static_cast<int>(0x80040154u);  // always retried
constexpr int VBOX_E_RPC_UNAVAILABLE = static_cast<int>(0x800706BAu);         // the service died
// NS_ERROR_CALL_FAILED: the call to the service failed, it went away.
constexpr int VBOX_E_CALL_FAILED = static_cast<int>(0x800706BEu);

// The service could not be started or reached (either platform's code).
bool vbm_service_unreachable(int code);
// The service died during the call (either platform's code).
bool vbm_service_died(int code);

// The code is read from the tool's own error report only: lines that begin
// with the tool's name and ": error:" ("VBoxManage: error:",
// "VBoxManage.exe: error:"), the "ERROR:" lines of old versions and their
// bare "Details: code" and "Code" lines. Everything else is data the tool
// echoes (a VM's description, a snapshot's name), which may hold anything.
// In those lines: the hexadecimal number after the first "(0x", up to the
// next ")" (or the end of the line), in either letter case; 0 when there is
// no "(0x" or no digit follows it. A report that names
// "RPC_S_SERVER_UNAVAILABLE" gives VBOX_E_RPC_UNAVAILABLE, else one that
// names "NS_ERROR_CALL_FAILED" gives VBOX_E_CALL_FAILED, whatever else it
// says.
int vbm_result_code(const std::string& output);

// What a run that failed without a code gives where the exit status counts.
constexpr int VBM_FAILED_WITHOUT_CODE = ERR_EXEC;

// The result of a run that ended with exit_status (128 + the signal for a
// tool killed by one, -1 when not known): its code; or, when
// exit_status_counts and the text has none, VBM_FAILED_WITHOUT_CODE for a
// status other than 0 (VirtualBox says "is not currently running." or "does
// not have any snapshots" with no code, and exit status 1).
int vbm_run_result(const std::string& output, int exit_status, bool exit_status_counts);

// Whether a command's exit status can fail it: for the operations whose
// failure must never pass for success (a snapshot taken, a pause), not for
// reads that print their answer with a status of 1 ("does not have any
// snapshots" of the snapshot list).
enum class VBM_EXIT_STATUS { IGNORED, COUNTS };
