#include "runtime/runtime_state.h"

#include <atomic>

namespace {
std::atomic<SHM_SEGMENT*> segment_in_use{nullptr};
}  // namespace

bool is_standalone() {
    return segment_in_use.load(std::memory_order_acquire) == nullptr;
}

SHM_SEGMENT* runtime_segment() {
    return segment_in_use.load(std::memory_order_acquire);
}

void set_runtime_segment(SHM_SEGMENT* segment) {
    segment_in_use.store(segment, std::memory_order_release);
}
