/*
 * Makes a tmpfs run out of room on demand by filling it with throwaway files, and gives the room
 * back by unlinking them. One fill runs in the calling thread; a keeper thread can repeat it. Both
 * add to the same unlocked list of names, so the keeper is joined before that list is cleared.
 */
#include "disk_full_support.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

std::string SLOT_DISK::mount(const std::string& dir, int size_kb, int inodes) {
    std::string options =
        "size=" + std::to_string(size_kb) + "k,nr_inodes=" + std::to_string(inodes) + ",mode=0755";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        return std::string("mount -t tmpfs on ") + dir + ": " + strerror(errno);
    }
    dir_ = dir;
    mounted_ = true;
    return "";
}

void SLOT_DISK::unmount() {
    // The keeper goes first, or it could go on creating files in the bare folder once the tmpfs is
    // detached.
    stop_keeping_full();
    if (!mounted_) return;
    umount2(dir_.c_str(), MNT_DETACH);
    mounted_ = false;
}

bool SLOT_DISK::fill(bool inodes_too) {
    std::string blocks = dir_ + "/.fill_blocks";
    int fd = open(blocks.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    fillers_.push_back(blocks);
    static const char zeros[4096] = {};
    for (;;) {
        ssize_t n = write(fd, zeros, sizeof(zeros));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
    }
    close(fd);
    if (inodes_too) {
        // The number carries over between calls: starting again at 0 would meet an existing name,
        // and O_EXCL would end the loop with inodes still free.
        for (;; inode_fillers_++) {
            std::string name = dir_ + "/.fill_inode_" + std::to_string(inode_fillers_);
            int f = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (f < 0) break;
            close(f);
            fillers_.push_back(name);
        }
    }
    // A failed statvfs gives -1, which counts as not full.
    return free_blocks() == 0 && (!inodes_too || free_inodes() == 0);
}

void SLOT_DISK::keep_full(bool inodes_too) {
    stop_keeping_full();
    keeping_full_ = true;
    keeper_ = std::thread([this, inodes_too] {
        while (keeping_full_) {
            fill(inodes_too);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
}

void SLOT_DISK::stop_keeping_full() {
    keeping_full_ = false;
    if (keeper_.joinable()) keeper_.join();
}

void SLOT_DISK::release() {
    stop_keeping_full();
    // Repeated fills list .fill_blocks again; its later unlinks fail harmlessly.
    for (const std::string& name : fillers_) unlink(name.c_str());
    fillers_.clear();
}

long SLOT_DISK::free_blocks() const {
    struct statvfs sv;
    if (statvfs(dir_.c_str(), &sv) != 0) return -1;
    return static_cast<long>(sv.f_bavail);
}

long SLOT_DISK::free_inodes() const {
    struct statvfs sv;
    if (statvfs(dir_.c_str(), &sv) != 0) return -1;
    return static_cast<long>(sv.f_favail);
}
