// Getting at a shared segment: System V shared memory by key, or a shared
// mapping of a file. The job only attaches; creating, removing, detaching and
// describing are the client side's (and a test client's).
//
// The generic forms map raw bytes of whatever size the segment has; the
// SHM_SEGMENT forms are for the client segment and refuse one shorter than
// its 8192 bytes, which the job would otherwise read past. Results are 0 or
// -144 (shmget() failed), -145 (shmctl() failed), -146 (shmat() failed).
// Messages are perror lines on standard error where stated. All are
// thread-safe; none keeps state.
#pragma once

#include <cstdint>

#include "runtime/shm_segment.h"

// The System V segment `key`, which must exist, attached read-write at an
// address the system picks. *out receives it, or null on failure. No segment
// (or, for the SHM_SEGMENT form, one too small): perror "shmget in
// attach_shmem", -144. Attach refused: perror "shmat", -146.
int attach_shmem(int key, void** out);
int attach_shmem(int key, SHM_SEGMENT** out);

// The existing file at path, mapped whole, shared and read-write. *out
// receives the address, or null on failure. -144, without a message, when the
// file cannot be opened read-write, its size cannot be read, it is empty (or,
// for the SHM_SEGMENT form, shorter than 8192 bytes), or the mapping fails.
int attach_shmem_mmap(const char* path, void** out);
int attach_shmem_mmap(const char* path, SHM_SEGMENT** out);

// Gets (creating if needed) the System V segment `key` of `size` bytes with
// permissions 0660, or 0600 when 0660 is refused; on failure perror "shmget",
// then "shmem size: <size>", -144. A nonzero group_id becomes the segment's
// group (perror "shmget: shmctl STAT" or "shmget: shmctl IPC_SET", -144).
// Then attaches it as attach_shmem does. An existing segment keeps its size
// and permissions; one smaller than size is refused. The SHM_SEGMENT form
// creates the 8192 bytes of the client segment.
int create_shmem(int key, int size, int group_id, void** out);
int create_shmem(int key, int group_id, SHM_SEGMENT** out);

// Removes the System V segment `key` (it goes once the last process detaches).
// 0 when removed or when there is none. Status unreadable: perror "shmctl
// STAT", -145; removal refused: perror "shmctl RMID", -145.
int destroy_shmem(int key);

// Detaches an address from attach_shmem or create_shmem. shmdt's result.
int detach_shmem(void* address);

// Writes "shmem key: <key in hex>\t\tid: <id>, size: <bytes>, nattach: <n>"
// and a newline to standard error. -144 when there is no segment `key`, -145
// when its status cannot be read (both without a message); else 0.
int print_shmem_info(int key);

// Maps the file at path shared and read-write for `size` bytes, creating it
// when missing. A created file gets permissions 0660 whatever the umask, 0600
// when 0660 cannot be set; an existing one keeps its permissions. A shorter
// file is extended to size; a longer one keeps its length and only size bytes
// are mapped. *out receives the address, or null on failure. -144 when size
// is 0 or the file cannot be opened, read, extended or mapped. The
// SHM_SEGMENT form maps the 8192 bytes of the client segment.
int create_shmem_mmap(const char* path, uint32_t size, void** out);
int create_shmem_mmap(const char* path, SHM_SEGMENT** out);

// Unmaps size bytes at an address from attach_shmem_mmap or
// create_shmem_mmap. munmap's result.
int detach_shmem_mmap(void* address, int size);
