// Reads arbitrary bytes as "showvminfo --machinereadable" output: the VM
// state with its flags, and the registration checks made on the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "controller/registration_text.h"
#include "controller/vm_state.h"

namespace {

void check_state(const std::string& info) {
    static const std::string key = "VMState=\"";
    std::string state = "untouched";
    bool found = vm_state_from_info(info, state);
    size_t at = info.find(key);
    if (found != (at != std::string::npos)) __builtin_trap();
    if (!found) {
        if (state != "untouched") __builtin_trap();
        return;
    }
    // The state is the text right after the first key, and holds no quote.
    if (state.find('"') != std::string::npos) __builtin_trap();
    if (info.compare(at + key.size(), state.size(), state) != 0) __builtin_trap();

    VM_STATE_FLAGS f = flags_for_vm_state(state);
    int special = f.suspended + f.saving + f.restoring + f.crashed;
    if (special > 1) __builtin_trap();
    if ((f.suspended || f.saving || f.restoring) && !f.online) __builtin_trap();
    if (f.crashed && f.online) __builtin_trap();
    if (!f.listed && (f.online || special)) __builtin_trap();
    if (f.listed && !f.online && !f.crashed) __builtin_trap();
}

void check_registration(const std::string& info) {
    // The VM's own name, as the text gives it, must be recognised.
    static const std::string key = "name=\"";
    size_t at = info.find(key);
    if (at == std::string::npos) return;
    size_t start = at + key.size();
    size_t end = info.find('"', start);
    if (end == std::string::npos) return;
    std::string name = info.substr(start, end - start);
    if (!vbox_vm_info_names(info, name)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string info(reinterpret_cast<const char*>(data), size);
    check_state(info);
    check_registration(info);
    return 0;
}
