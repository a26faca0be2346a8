// Further file-backed segments a graphics program shares with the job, one
// file per purpose in the slot directory, named "velto_<prefix>_<slot>" after
// the slot of the runtime's init data (velto_graphics_3 for prefix graphics in
// slot 3). Both sides agree on the size; the file carries no layout of its own.
// Call from the thread that loads the init data.
#pragma once

#include <cstddef>

// Writes the segment's file name into buffer (size bytes). 0; -118 when the
// name does not fit (buffer then holds it cut, NUL-terminated, if size > 0).
int shm_segment_name(const char* prefix, char* buffer, size_t size);

// Maps the existing segment file of prefix whole (attach_shmem_mmap). Null
// when the name does not fit or the file cannot be mapped.
void* attach_graphics_segment(const char* prefix);

// Creates (or reuses) and maps `size` bytes of the segment file of prefix
// (create_shmem_mmap), then gives the file permissions 0660 so that a
// graphics program of the client's group can open it. Null when size is not
// positive, the name does not fit or the file cannot be mapped.
void* create_graphics_segment(const char* prefix, int size);
