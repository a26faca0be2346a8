#include "runtime/shm_named.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

#include "lib/text/error_codes.h"
#include "runtime/init_data_store.h"
#include "runtime/shm_attach.h"

namespace {

// Room for any prefix a caller sensibly chooses and a slot number.
constexpr size_t NAME_SIZE = 256;

}  // namespace

int shm_segment_name(const char* prefix, char* buffer, size_t size) {
    int n = snprintf(buffer, size, "velto_%s_%d", prefix, runtime_init_data().slot);
    if (n < 0 || static_cast<size_t>(n) >= size) return ERR_BUFFER_OVERFLOW;
    return 0;
}

void* attach_graphics_segment(const char* prefix) {
    char name[NAME_SIZE];
    if (shm_segment_name(prefix, name, sizeof(name))) return nullptr;
    void* address;
    if (attach_shmem_mmap(name, &address)) return nullptr;
    return address;
}

void* create_graphics_segment(const char* prefix, int size) {
    char name[NAME_SIZE];
    if (size <= 0 || shm_segment_name(prefix, name, sizeof(name))) return nullptr;
    void* address;
    if (create_shmem_mmap(name, static_cast<uint32_t>(size), &address)) return nullptr;
    // Also for a file left from an earlier run. A file of another owner may
    // refuse; the mapping is usable all the same.
    chmod(name, 0660);
    return address;
}
