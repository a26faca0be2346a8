/*
 * Files are lengthened by appending until a tracked size reaches the target, either with made-up
 * VM log lines or with copies of the file's own content. Existing content is never rewritten, and
 * a file already long enough stays as it is.
 */
#include "log_growth.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "calls_log.h"

namespace {

// Texts of the kinds a running VM logs: device and memory manager notes.
const char* const TEXTS[] = {
    "PGM: PGMR3PhysRomRegister: pDevIns=0000000000000000 GCPhys=00000000000c0000 cb=0x8000",
    "AIOMgr: Endpoint for file '/slot/vm_image.vdi' (flags 000c0723) created successfully",
    "VMMDev: Heartbeat flatlined, last heard 1 sec ago",
    "IEM: rdmsr(0x140) -> #GP(0)",
    "HDA: Stream #0 [OUT] reset",
    "NAT: Link up",
    "E1000#0: RX: no room for packet, dropping",
    "TM: Giving up catch-up attempt at a 60 000 000 ns lag; new total: 120 000 000 ns",
};
const long TEXT_COUNT = sizeof(TEXTS) / sizeof(TEXTS[0]);

}  // namespace

std::string vm_log_filler(long first, long count) {
    std::string out;
    // A longer line would be cut and lose its line feed, so new texts must leave room for the time
    // stamp.
    char line[256];
    for (long i = first; i < first + count; i++) {
        // A millisecond apart, starting a minute into the VM's run.
        long ms = 60000 + i;
        snprintf(line, sizeof(line), "%02ld:%02ld:%02ld.%06ld %s\n", ms / 3600000, ms / 60000 % 60,
                 ms / 1000 % 60, ms % 1000 * 1000, TEXTS[i % TEXT_COUNT]);
        out += line;
    }
    return out;
}

bool grow_vm_log(const std::string& path, long target) {
    FILE* f = fopen(path.c_str(), "ae");
    if (!f) return false;
    // The size is asked once and then counted by hand, as stat would miss what still sits in the
    // stdio buffer.
    long size = static_cast<long>(file_size(path));
    bool ok = true;
    for (long next = 0; ok && size < target;) {
        const long batch = 4096;
        std::string text = vm_log_filler(next, batch);
        next += batch;
        // The last batch is cut at a line end once the size is reached.
        if (size + static_cast<long>(text.size()) > target) {
            // With size 100 and target 150 the search starts at index 50; a line feed at 80 keeps
            // 81 characters and ends the file at 181. The result is thus a little over the target,
            // with no broken line.
            size_t cut = text.find('\n', static_cast<size_t>(target - size));
            if (cut != std::string::npos) text.resize(cut + 1);
        }
        ok = fwrite(text.data(), 1, text.size(), f) == text.size();
        size += static_cast<long>(text.size());
    }
    return fclose(f) == 0 && ok;
}

bool grow_by_own_records(const std::string& path, long target) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string records = s.str();
    // Besides having nothing to repeat, empty records would add 0 each time and the loop below
    // would not end.
    if (records.empty()) return false;
    FILE* f = fopen(path.c_str(), "ae");
    if (!f) return false;
    long size = static_cast<long>(records.size());
    bool ok = true;
    // Only whole copies are added, so records stay intact: 300 bytes with a target of 1000 grow to
    // 600, 900 and then 1200.
    while (ok && size < target) {
        ok = fwrite(records.data(), 1, records.size(), f) == records.size();
        size += static_cast<long>(records.size());
    }
    return fclose(f) == 0 && ok;
}
