// The result code of one VBoxManage run, read from its text: the tool's exit
// status says nothing that the wrapper relies on.
#pragma once

#include <string>

// Codes with a meaning of their own for the wrapper.
constexpr int VBOX_E_SESSION_LOCKED = static_cast<int>(0x80BB0007u);       // always retried
constexpr int VBOX_E_SERVICE_UNREACHABLE = static_cast<int>(0x80080005u);  // always retried
constexpr int VBOX_E_RPC_UNAVAILABLE = static_cast<int>(0x800706BAu);      // the service died

// The hexadecimal number after the first "(0x", up to the next ")" (or the
// end), in either letter case; 0 when there is no "(0x" or no digit follows
// it. Output that holds "RPC_S_SERVER_UNAVAILABLE" anywhere gives
// VBOX_E_RPC_UNAVAILABLE whatever else it says.
int vbm_result_code(const std::string& output);
