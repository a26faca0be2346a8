// A slot on a small file system of its own, filled at a moment the test
// chooses: a tmpfs mounted on the slot (which needs root).
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

class SLOT_DISK {
  public:
    ~SLOT_DISK() { unmount(); }

    // Mounts a tmpfs of size_kb kilobytes holding at most `inodes` files on
    // dir. "" when mounted, else why it cannot be.
    std::string mount(const std::string& dir, int size_kb, int inodes);

    // Lazily: a VM process killed a moment ago may still hold files there.
    void unmount();

    // Takes every free block (a file of zeros written until ENOSPC) and, when
    // inodes_too, every free inode (empty files created until ENOSPC), so that
    // no file can then be created either. True when the disk ended full.
    // May be called again, to take what was freed meanwhile.
    bool fill(bool inodes_too);

    // From now on fills again every 10 ms, as the volunteer's other programs
    // would take whatever is freed, until release or unmount.
    void keep_full(bool inodes_too);

    // Stops keeping it full and removes what fill made.
    void release();

    // Free blocks and inodes as statvfs reports them; -1 when it fails.
    long free_blocks() const;
    long free_inodes() const;

  private:
    void stop_keeping_full();

    std::string dir_;
    bool mounted_ = false;
    std::atomic<bool> keeping_full_{false};
    std::thread keeper_;
    std::vector<std::string> fillers_;
    int inode_fillers_ = 0;  // the next one's number: fill may come again
};
