// Reads arbitrary bytes as "snapshot <vm> list" output and checks the walk
// that picks the snapshots to delete: a wrong UUID deletes a snapshot the
// job still needs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "controller/snapshot_list.h"

namespace {

// Some line of the text, without "*" unless star_allowed, gives uuid as the
// first "(UUID: " of that line.
bool named_on_a_line(const std::string& text, const std::string& uuid, bool star_allowed) {
    const std::string key = "(UUID: ";
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) return false;
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!star_allowed && line.find('*') != std::string::npos) continue;
        size_t from = line.find(key);
        if (from == std::string::npos) continue;
        if (line.compare(from + key.size(), uuid.size() + 1, uuid + ")") == 0) return true;
    }
}

// a is b with some entries left out, the order kept.
bool is_subsequence(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    size_t j = 0;
    for (const std::string& x : a) {
        while (j < b.size() && b[j] != x) j++;
        if (j == b.size()) return false;
        j++;
    }
    return true;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> stale = stale_snapshot_uuids(text, false);
    std::vector<std::string> all = stale_snapshot_uuids(text, true);

    for (const std::string& uuid : stale) {
        if (uuid.find(')') != std::string::npos || uuid.find('\n') != std::string::npos) {
            __builtin_trap();
        }
        // Never the current snapshot's line.
        if (!named_on_a_line(text, uuid, false)) __builtin_trap();
    }
    for (const std::string& uuid : all) {
        if (!named_on_a_line(text, uuid, true)) __builtin_trap();
    }
    if (!is_subsequence(stale, all)) __builtin_trap();
    if (all.size() > count_of(text, "(UUID: ")) __builtin_trap();
    // A VM without snapshots as its last line has nothing to delete.
    if (text.size() >= 1 && text.back() == '\n') {
        std::string tail = text + "This machine does not have any snapshots\n";
        if (!stale_snapshot_uuids(tail, true).empty()) __builtin_trap();
    }
    return 0;
}
