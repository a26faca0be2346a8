/*
 * Answers questions about captured tool output by plain substring search over the whole text, with
 * no splitting into lines or fields.
 */
#include "controller/registration_text.h"

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

bool vbox_vm_info_unknown(const std::string& output) {
    return contains(output, "VBOX_E_OBJECT_NOT_FOUND");
}

// The quotes belong to the search text, so "mini" does not match name="minikube".
bool vbox_vm_info_names(const std::string& output, const std::string& vm_name) {
    return contains(output, "name=\"" + vm_name + "\"");
}

bool vbox_disk_info_known(const std::string& output) {
    return !contains(output, "VBOX_E_FILE_ERROR") && !contains(output, "VBOX_E_OBJECT_NOT_FOUND") &&
           !contains(output, "does not match the value");
}

bool vbox_disk_info_user(const std::string& output, std::string& uuid) {
    static const std::string marker = "(UUID: ";
    size_t start = output.find(marker);
    if (start == std::string::npos) return false;
    start += marker.size();
    // Searching from start skips any ")" before the marker; "(UUID: )" gives end equal to start
    // and an empty uuid.
    size_t end = output.find(')', start);
    uuid = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return true;
}
