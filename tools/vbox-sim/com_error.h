// VirtualBox's error output. A COM failure prints its message, then a
// Details line with the result code and a Context line:
//   VBoxManage: error: Could not find a registered machine named 'x'
//   VBoxManage: error: Details: code VBOX_E_OBJECT_NOT_FOUND (0x80bb0001), component
//     VirtualBoxWrap, interface IVirtualBox, callee nsISupports
//   VBoxManage: error: Context: "FindMachine(...)" at line 228 of file VBoxManageMisc.cpp
// Everything goes to standard error; the exit status is 1.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t VBOX_E_OBJECT_NOT_FOUND = 0x80bb0001;
constexpr uint32_t VBOX_E_INVALID_VM_STATE = 0x80bb0002;
constexpr uint32_t VBOX_E_VM_ERROR = 0x80bb0003;
constexpr uint32_t VBOX_E_FILE_ERROR = 0x80bb0004;
constexpr uint32_t VBOX_E_IPRT_ERROR = 0x80bb0005;
constexpr uint32_t VBOX_E_INVALID_OBJECT_STATE = 0x80bb0007;
constexpr uint32_t VBOX_E_OBJECT_IN_USE = 0x80bb000c;
constexpr uint32_t NS_ERROR_FAILURE = 0x80004005;
constexpr uint32_t NS_ERROR_INVALID_ARG = 0x80070057;
constexpr uint32_t E_OUTOFMEMORY = 0x8007000e;
constexpr uint32_t RPC_S_SERVER_UNAVAILABLE = 0x800706ba;
constexpr uint32_t CO_E_SERVER_EXEC_FAILURE = 0x80080005;

// "VBOX_E_OBJECT_NOT_FOUND" for 0x80bb0001 and so on; "E_FAIL" for unknown.
const char* com_code_name(uint32_t code);

struct COM_ERROR {
    std::string message;  // one or more lines, each printed with the prefix
    uint32_t code = NS_ERROR_FAILURE;
    std::string code_name;     // "" for com_code_name(code)
    std::string component;     // "VirtualBoxWrap", "MachineWrap", "ConsoleWrap", ...
    std::string interface;     // "IVirtualBox", "IMachine", "IConsole", ...
    bool callee = true;        // print ", callee nsISupports"
    std::string context_call;  // "" for no Context line
    int context_line = 0;
    std::string context_file;  // "VBoxManageMisc.cpp"
};

struct SIM_HOME;

// Sets, for the rest of the process, the VirtualBox version whose layout
// errors follow (default 7.0) and the home whose VBoxSVC.log gets an
// "ERROR [COM]" line for each COM error printed (none while null).
void set_error_context(const SIM_HOME* home, int major, int minor);

// Prints the error as the host's VirtualBox version prints it (before 4.3
// the Context line has no prefix; before 5.0 components have no "Wrap").
// Returns 1, the exit status to end with.
int print_com_error(const COM_ERROR& e);

// A plain "VBoxManage: error: <text>" line (no code), e.g. "Machine 'x' is
// not currently running". Returns 1.
int print_plain_error(const std::string& text);

// The lookup failure every machine command prints for an unknown name or
// UUID, with the Context of the calling subcommand. Returns 1.
int machine_not_found(const std::string& name_or_uuid, const char* context_call, int line,
                      const char* file);

// "0%...10%...20%...30%...40%...50%...60%...70%...80%...90%...100%" on stderr.
void print_progress();
