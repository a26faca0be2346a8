// The client's side of the shared segment: created before the job starts
// with every channel empty, removed when the runner is done.
#pragma once

#include <string>

#include "runtime/shm_segment.h"

struct CLIENT_SEGMENT {
    SHM_SEGMENT* seg = nullptr;
    bool mmap = false;  // velto_mmap_file in the slot, shm_key -1
    int key = -1;       // the System V key (the init data's shm_key)
    std::string path;   // the mapped file
};

// Creates the segment: with mmap, <slot_dir>/velto_mmap_file mapped and
// cleared, key -1; otherwise a System V segment under a key no other segment
// has (tried until one is this process's own). 0 or the error of the
// runtime's create operation (-144).
int create_client_segment(bool mmap, const std::string& slot_dir, CLIENT_SEGMENT& out);

// Detaches and removes the segment (the System V one, or the file). Safe on a
// segment never created or already destroyed. 0 or the first error.
int destroy_client_segment(CLIENT_SEGMENT& s);

// The channel i of the segment.
inline SHM_CHANNEL* channel(CLIENT_SEGMENT& s, int i) {
    return &s.seg->channels[i];
}
