#include "controller/snapshot_list.h"

std::vector<std::string> stale_snapshot_uuids(const std::string& list_text, bool delete_all) {
    static const std::string uuid_key = "(UUID: ";
    std::vector<std::string> uuids;
    // The leading newline makes the first line a line like the others.
    const std::string text = " \n" + list_text;

    size_t end = text.rfind('\n');
    while (end != std::string::npos && end > 0) {
        size_t start = text.rfind('\n', end - 1);
        if (start == std::string::npos) break;
        const std::string line = text.substr(start + 1, end - start - 1);
        end = start;

        if (line.find("does not have any snapshots") != std::string::npos) break;
        if (!delete_all && line.find('*') != std::string::npos) continue;
        size_t from = line.find(uuid_key);
        if (from == std::string::npos) continue;
        from += uuid_key.size();
        size_t to = line.find(')', from);
        // A cut-off line names no snapshot for certain.
        if (to == std::string::npos) continue;
        uuids.push_back(line.substr(from, to - from));
    }
    return uuids;
}
