/*
 * Prints errors to stderr in VBoxManage's format and returns the exit status 1 for the caller to
 * pass on. machine_not_found fills a COM_ERROR and hands it to print_com_error, which turns the
 * code into a name, prints the message, Details and Context lines and then logs the error. The
 * version set by set_error_context decides the older spellings, so it has to be set before the
 * first error is printed.
 */
#include "com_error.h"

#include <cstdio>

#include "sim_home.h"
#include "svc_log.h"

namespace {
// Null until set_error_context is called, and errors aren't logged while it is. Only the pointer
// is kept, so the object must outlive every later error.
const SIM_HOME* error_home = nullptr;
int error_major = 7;
int error_minor = 0;

struct CODE_NAME {
    uint32_t code;
    const char* name;
};
// The names XPCOM prints on Linux (NS_ERROR_FAILURE, not E_FAIL).
const CODE_NAME code_names[] = {
    {VBOX_E_OBJECT_NOT_FOUND, "VBOX_E_OBJECT_NOT_FOUND"},
    {VBOX_E_INVALID_VM_STATE, "VBOX_E_INVALID_VM_STATE"},
    {VBOX_E_VM_ERROR, "VBOX_E_VM_ERROR"},
    {VBOX_E_FILE_ERROR, "VBOX_E_FILE_ERROR"},
    {VBOX_E_IPRT_ERROR, "VBOX_E_IPRT_ERROR"},
    {0x80bb0006, "VBOX_E_PDM_ERROR"},
    {VBOX_E_INVALID_OBJECT_STATE, "VBOX_E_INVALID_OBJECT_STATE"},
    {0x80bb0008, "VBOX_E_HOST_ERROR"},
    {0x80bb0009, "VBOX_E_NOT_SUPPORTED"},
    {0x80bb000a, "VBOX_E_XML_ERROR"},
    {0x80bb000b, "VBOX_E_INVALID_SESSION_STATE"},
    {VBOX_E_OBJECT_IN_USE, "VBOX_E_OBJECT_IN_USE"},
    {NS_ERROR_FAILURE, "NS_ERROR_FAILURE"},
    {NS_ERROR_INVALID_ARG, "NS_ERROR_INVALID_ARG"},
    {E_OUTOFMEMORY, "NS_ERROR_OUT_OF_MEMORY"},
    {0x80070005, "E_ACCESSDENIED"},
    {0x80004002, "NS_NOINTERFACE"},
    {RPC_S_SERVER_UNAVAILABLE, "RPC_S_SERVER_UNAVAILABLE"},
    {CO_E_SERVER_EXEC_FAILURE, "CO_E_SERVER_EXEC_FAILURE"},
};

// Accepts 36 characters with dashes at 8, 13, 18 and 23 and hex digits elsewhere, bare or in a
// pair of braces. The cast matters because isxdigit is undefined for negative char values.
bool looks_like_uuid(const std::string& s) {
    std::string u = s;
    if (u.size() == 38 && u.front() == '{' && u.back() == '}') u = u.substr(1, 36);
    if (u.size() != 36) return false;
    for (size_t i = 0; i < u.size(); i++) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? u[i] != '-' : !isxdigit((unsigned char)u[i])) return false;
    }
    return true;
}

void print_error_lines(const std::string& message) {
    size_t start = 0;
    // Uses <= so that an empty message still prints one prefixed line. For "a\nb" start goes 0, 2,
    // 4 and stops past the size of 3, giving two lines.
    while (start <= message.size()) {
        size_t nl = message.find('\n', start);
        if (nl == std::string::npos) nl = message.size();
        fprintf(stderr, "VBoxManage: error: %s\n", message.substr(start, nl - start).c_str());
        start = nl + 1;
    }
}
}  // namespace

void set_error_context(const SIM_HOME* home, int major, int minor) {
    error_home = home;
    error_major = major;
    error_minor = minor;
}

// Codes without an entry in the table come out as "E_FAIL".
const char* com_code_name(uint32_t code) {
    for (const CODE_NAME& c : code_names) {
        if (c.code == code) return c.name;
    }
    return "E_FAIL";
}

int print_com_error(const COM_ERROR& e) {
    // A name given in the error takes precedence over the table.
    std::string name = e.code_name.empty() ? com_code_name(e.code) : e.code_name;
    std::string component = e.component;
    // Before 5.0 the components were named without the "Wrap" suffix.
    const std::string wrap = "Wrap";
    // The size test keeps the subtraction from wrapping round and a component from becoming empty.
    // "MachineWrap" is cut to "Machine".
    if (error_major < 5 && component.size() > wrap.size() &&
        component.compare(component.size() - wrap.size(), wrap.size(), wrap) == 0) {
        component.resize(component.size() - wrap.size());
    }
    print_error_lines(e.message);
    fprintf(stderr, "VBoxManage: error: Details: code %s (0x%08x), component %s, interface %s%s\n",
            name.c_str(), e.code, component.c_str(), e.interface.c_str(),
            e.callee ? ", callee nsISupports" : "");
    if (!e.context_call.empty()) {
        // 4.0 to 4.2 printed the Context line without the prefix.
        bool bare = error_major < 4 || (error_major == 4 && error_minor < 3);
        fprintf(stderr, "%sContext: \"%s\" at line %d of file %s\n",
                bare ? "" : "VBoxManage: error: ", e.context_call.c_str(), e.context_line,
                e.context_file.c_str());
    }
    fflush(stderr);
    // The log receives the name and component as printed, after the version's changes.
    if (error_home) svc_log_com_error(*error_home, name, e.code, component, e.interface, e.message);
    return 1;
}

// For errors without a COM code: there are no Details or Context lines, and no log entry.
int print_plain_error(const std::string& text) {
    print_error_lines(text);
    fflush(stderr);
    return 1;
}

int machine_not_found(const std::string& name_or_uuid, const char* context_call, int line,
                      const char* file) {
    COM_ERROR e;
    if (looks_like_uuid(name_or_uuid)) {
        std::string u = name_or_uuid;
        // The message shows a UUID in braces whether or not the user typed them.
        if (u.front() != '{') u = "{" + u + "}";
        e.message = "Could not find a registered machine with UUID " + u;
    } else {
        e.message = "Could not find a registered machine named '" + name_or_uuid + "'";
    }
    e.code = VBOX_E_OBJECT_NOT_FOUND;
    e.component = "VirtualBoxWrap";
    e.interface = "IVirtualBox";
    // Null becomes an empty string, since building a std::string from null is undefined;
    // print_com_error then skips the Context line.
    e.context_call = context_call ? context_call : "";
    e.context_line = line;
    e.context_file = file ? file : "";
    return print_com_error(e);
}

void print_progress() {
    // Written in one go, with no link to real progress. Each %% prints a single percent sign.
    fprintf(stderr, "0%%...10%%...20%%...30%%...40%%...50%%...60%%...70%%...80%%...90%%...100%%\n");
    fflush(stderr);
}
