/*
 * Plain substring searches over captured VBoxManage text, keeping no state between calls; only the
 * media check walks it line by line, since there the start of a line decides what it means.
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

bool vbox_vm_info_names(const std::string& output, const std::string& vm_name) {
    // Both quotes are part of the searched text, so "mini" does not match name="minikube".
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
    size_t end = output.find(')', start);
    // In "(UUID: ab)" start is 7 and end is 9, giving the two characters "ab".
    uuid = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return true;
}

bool vbox_vm_info_holds_media_in(const std::string& output, const std::string& dir) {
    // For "/slot" this is "="/slot/: the final slash keeps "/slot2/x.vdi" out, so dir must come
    // without one of its own.
    const std::string in_dir = "\"=\"" + dir + "/";
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        // 12 is the length of "SnapshotName", so numbered keys that begin with it count too.
        if (line.compare(0, 12, "SnapshotName") == 0) return true;
        // Storage slots are the only quoted keys; other paths (the machine
        // file, the shared folder) belong to keys without quotes.
        if (line.empty() || line[0] != '"') continue;
        if (line.find(in_dir) != std::string::npos) return true;
    }
    return false;
}
