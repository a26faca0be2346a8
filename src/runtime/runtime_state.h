// The runtime's single process-wide instance: whether a client is attached,
// and the segment it talks through. Start-up fills it; every other part of
// the runtime reads it. The timer thread and the job's thread both read these,
// so they are atomic.
#pragma once

struct SHM_SEGMENT;

// No client: no shared segment, every message to the client is skipped.
bool is_standalone();

// The client's shared segment, null when standalone.
SHM_SEGMENT* runtime_segment();

// Start-up's record of the attachment: a segment (not standalone) or null
// (standalone).
void set_runtime_segment(SHM_SEGMENT* segment);
