#include "runtime/runtime_status.h"

namespace {
RUNTIME_STATUS status_record;
}  // namespace

int get_runtime_status(RUNTIME_STATUS& status) {
    status = status_record;
    return 0;
}

RUNTIME_STATUS& runtime_status() {
    return status_record;
}
