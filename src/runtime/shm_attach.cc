#include "runtime/shm_attach.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "lib/text/error_codes.h"

namespace {

// The id of the existing segment `key`, at least min_size bytes (0: any), or
// -1 with errno set. IPC_PRIVATE names no segment: asking shmget for it with
// a size would quietly create a fresh private one.
int lookup_segment(int key, size_t min_size) {
    if (key == IPC_PRIVATE) {
        errno = ENOENT;
        return -1;
    }
    return shmget(key, min_size, 0);
}

int attach_sysv(int key, size_t min_size, void** out) {
    *out = nullptr;
    int id = lookup_segment(key, min_size);
    if (id < 0) {
        perror("shmget in attach_shmem");
        return ERR_SHMGET;
    }
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        perror("shmat");
        return ERR_SHMAT;
    }
    *out = address;
    return 0;
}

int map_file(const char* path, off_t min_size, void** out) {
    *out = nullptr;
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return ERR_SHMGET;
    struct stat st;
    size_t length = 0;
    if (fstat(fd, &st) == 0) length = static_cast<size_t>(st.st_size);
    // A size that does not fit size_t (a huge file on 32 bits) is refused too.
    if (length == 0 || static_cast<off_t>(length) != st.st_size || st.st_size < min_size) {
        close(fd);
        return ERR_SHMGET;
    }
    void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);  // the mapping keeps the file
    if (address == MAP_FAILED) return ERR_SHMGET;
    *out = address;
    return 0;
}

// Opens path read-write, creating it when missing. Only a file this call
// created has its permissions set: the umask may have taken the group's
// access, which the client's group needs.
int open_or_create(const char* path) {
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
    if (fd >= 0) {
        // When neither can be set the umask's mode stands: no more than 0660.
        if (fchmod(fd, 0660) != 0) fchmod(fd, 0600);
        return fd;
    }
    if (errno != EEXIST) return -1;
    return open(path, O_RDWR | O_CLOEXEC);
}

}  // namespace

int attach_shmem(int key, void** out) {
    return attach_sysv(key, 0, out);
}

int attach_shmem(int key, SHM_SEGMENT** out) {
    void* address;
    int retval = attach_sysv(key, sizeof(SHM_SEGMENT), &address);
    *out = static_cast<SHM_SEGMENT*>(address);
    return retval;
}

int attach_shmem_mmap(const char* path, void** out) {
    return map_file(path, 1, out);
}

int attach_shmem_mmap(const char* path, SHM_SEGMENT** out) {
    void* address;
    int retval = map_file(path, sizeof(SHM_SEGMENT), &address);
    *out = static_cast<SHM_SEGMENT*>(address);
    return retval;
}

int create_shmem(int key, int size, int group_id, void** out) {
    *out = nullptr;
    // Owner and group only: anyone who can write the segment can tell the
    // job to quit or abort.
    int id = -1;
    if (key == IPC_PRIVATE) {
        errno = EINVAL;  // a private segment could not be found by its key
    } else {
        id = shmget(key, size, IPC_CREAT | 0660);
        if (id < 0) id = shmget(key, size, IPC_CREAT | 0600);
    }
    if (id < 0) {
        perror("shmget");
        fprintf(stderr, "shmem size: %d\n", size);
        return ERR_SHMGET;
    }
    if (group_id) {
        struct shmid_ds ds;
        if (shmctl(id, IPC_STAT, &ds) != 0) {
            perror("shmget: shmctl STAT");
            return ERR_SHMGET;
        }
        ds.shm_perm.gid = static_cast<gid_t>(group_id);
        if (shmctl(id, IPC_SET, &ds) != 0) {
            perror("shmget: shmctl IPC_SET");
            return ERR_SHMGET;
        }
    }
    return attach_sysv(key, 0, out);
}

int create_shmem(int key, int group_id, SHM_SEGMENT** out) {
    void* address;
    int retval = create_shmem(key, sizeof(SHM_SEGMENT), group_id, &address);
    *out = static_cast<SHM_SEGMENT*>(address);
    return retval;
}

int destroy_shmem(int key) {
    int id = lookup_segment(key, 0);
    if (id < 0) return 0;
    struct shmid_ds ds;
    if (shmctl(id, IPC_STAT, &ds) != 0) {
        perror("shmctl STAT");
        return ERR_SHMCTL;
    }
    if (shmctl(id, IPC_RMID, nullptr) != 0) {
        perror("shmctl RMID");
        return ERR_SHMCTL;
    }
    return 0;
}

int detach_shmem(void* address) {
    return shmdt(address);
}

int print_shmem_info(int key) {
    int id = lookup_segment(key, 0);
    if (id < 0) return ERR_SHMGET;
    struct shmid_ds ds;
    if (shmctl(id, IPC_STAT, &ds) != 0) return ERR_SHMCTL;
    fprintf(stderr, "shmem key: %x\t\tid: %d, size: %d, nattach: %d\n", static_cast<unsigned>(key),
            id, static_cast<int>(ds.shm_segsz), static_cast<int>(ds.shm_nattch));
    return 0;
}

int create_shmem_mmap(const char* path, uint32_t size, void** out) {
    *out = nullptr;
    if (size == 0) return ERR_SHMGET;
    int fd = open_or_create(path);
    if (fd < 0) return ERR_SHMGET;
    struct stat st;
    off_t wanted = static_cast<off_t>(size);
    // Touching a mapping past the end of its file faults, so a short file is
    // extended first.
    if (fstat(fd, &st) != 0 || (st.st_size < wanted && pwrite(fd, "", 1, wanted - 1) != 1)) {
        close(fd);
        return ERR_SHMGET;
    }
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (address == MAP_FAILED) return ERR_SHMGET;
    *out = address;
    return 0;
}

int create_shmem_mmap(const char* path, SHM_SEGMENT** out) {
    void* address;
    int retval = create_shmem_mmap(path, sizeof(SHM_SEGMENT), &address);
    *out = static_cast<SHM_SEGMENT*>(address);
    return retval;
}

int detach_shmem_mmap(void* address, int size) {
    return munmap(address, size);
}
