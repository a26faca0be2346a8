// VBoxSVC.log in the home: the log VirtualBox's service keeps. The first
// line written creates it with the service's header, for the host's version:
//   VirtualBox XPCOM Server 7.0.14 r161095 linux.amd64 (...) release log
//   00:00:00.000000 main     Log opened 2024-03-05T14:07:09.123456000Z
//   00:00:00.000000 main     Build Type: release
//   ...
//   00:00:00.000000          Home directory: '<home>'
// Every line after it is "HH:MM:SS.ffffff <thread, padded to 8> <text>",
// the time counted from "Log opened" as the real service counts from its
// start. Lines are appended with one write each; the callers hold the home's
// lock, so the header is written once.
#pragma once

#include <cstdint>
#include <string>

#include "sim_home.h"

// Appends one line from thread "main", "nspr-2", "Watcher" ... 0 or -1.
int svc_log(const SIM_HOME& home, const char* thread, const std::string& text);

// The service's line for a COM error it returned:
//   ERROR [COM]: aRC=VBOX_E_OBJECT_NOT_FOUND (0x80bb0001) aIID={...}
//   aComponent={VirtualBoxWrap} aText={...}, preserve=false aResultDetail=0
// (one line). The interface IID is derived from the interface name.
int svc_log_com_error(const SIM_HOME& home, const std::string& code_name, uint32_t code,
                      const std::string& component, const std::string& interface,
                      const std::string& text);

// "HH:MM:SS.ffffff" of a duration in seconds (hours keep counting past 99).
std::string log_time_stamp(double seconds);
