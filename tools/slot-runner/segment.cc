/*
 * Creates and removes the shared memory segment, either as a mapped file in the slot directory or
 * as a System V segment under a random key. create_client_segment records in CLIENT_SEGMENT what
 * it made, and destroy_client_segment uses that record to detach first and then remove.
 */
#include "segment.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "lib/text/error_codes.h"
#include "runtime/shm_attach.h"

namespace {

constexpr int KEY_TRIES = 50;

// A key no segment has right now. Another process may still take it before
// create_shmem does; the creator check below catches that.
int unused_key(std::mt19937& rng) {
    for (;;) {
        // Masking gives an even number from 0 to 0x7ffffffe, so the key is odd and positive: never
        // 0, which is IPC_PRIVATE, nor -1, which means no key here.
        int key = static_cast<int>(rng() & 0x7ffffffe) + 1;
        if (shmget(key, 0, 0) < 0 && errno == ENOENT) return key;
    }
}

// Whether this process made segment `key` and alone has it attached.
bool created_here(int key) {
    int id = shmget(key, 0, 0);
    struct shmid_ds ds;
    if (id < 0 || shmctl(id, IPC_STAT, &ds) < 0) return false;
    return ds.shm_cpid == getpid() && ds.shm_nattch == 1;
}

int create_system_v(CLIENT_SEGMENT& out) {
    std::mt19937 rng(static_cast<unsigned>(getpid()) * 2654435761u ^ std::random_device{}());
    int retval = ERR_SHMGET;
    for (int i = 0; i < KEY_TRIES; i++) {
        int key = unused_key(rng);
        retval = create_shmem(key, 0, &out.seg);
        if (retval) continue;
        if (created_here(key)) {
            out.key = key;
            return 0;
        }
        // The segment belongs to another process, so it is only detached, not destroyed, and
        // another key is tried.
        detach_shmem(out.seg);
        out.seg = nullptr;
        retval = ERR_SHMGET;
    }
    return retval;
}

}  // namespace

int create_client_segment(bool mmap, const std::string& slot_dir, CLIENT_SEGMENT& out) {
    // Overwrites the old record, so a segment still held in out must be destroyed before this
    // call.
    out = CLIENT_SEGMENT();
    out.mmap = mmap;
    int retval;
    if (mmap) {
        out.path = slot_dir + "/velto_mmap_file";
        retval = create_shmem_mmap(out.path.c_str(), &out.seg);
    } else {
        retval = create_system_v(out);
    }
    if (retval) return retval;
    clear_segment(out.seg);
    return 0;
}

int destroy_client_segment(CLIENT_SEGMENT& s) {
    int retval = 0;
    if (s.seg) {
        if (s.mmap) {
            detach_shmem_mmap(s.seg, sizeof(SHM_SEGMENT));
        } else {
            detach_shmem(s.seg);
        }
        s.seg = nullptr;
    }
    if (s.mmap && !s.path.empty()) {
        // A file that is already gone counts as removed. Clearing the path, like resetting the key
        // below, makes a second call do nothing.
        if (unlink(s.path.c_str()) && errno != ENOENT) retval = ERR_UNLINK;
        s.path.clear();
    } else if (!s.mmap && s.key != -1) {
        retval = destroy_shmem(s.key);
        s.key = -1;
    }
    return retval;
}
