// Keeping a copy of a log that another program appends to (VBox.log,
// VBoxSVC.log) up to date in the slot directory, every second, at a cost that
// does not grow with the log's length.
//
// The copier remembers, per destination, which file it copied from (device and
// inode), how many bytes it copied and the last of them, and what the
// destination looked like after its write. When the source is that same file,
// has not shrunk and still holds those last bytes where they were, and the
// destination is untouched (same file, size, times and last bytes), only the
// bytes appended since are copied. Otherwise - VirtualBox rotates VBox.log at
// each start, so the source is a new file; or it shrank; or someone else wrote
// the destination - the whole file is copied again (copy_file). Logs only
// grow, so the destination ends byte-identical to the source as it was read.
// A file rewritten in place (same inode) whose new text happens to end the
// old length with the same bytes could go unseen; VirtualBox never does that:
// it rotates by rename.
//
// Once both files had stood for a file-time tick when their marks were
// taken, an unchanged source and destination are told by their marks alone
// and nothing is read: a log that stands still costs two stat calls a second.
//
// Not thread-safe: one copier per thread. The controller's readers share the
// process-wide one (slot_log_copier) on the main thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <string>

// How a call brought its destination up to date.
enum class LOG_COPY_KIND {
    NONE,       // nothing written: the copy failed, or the source is missing
    APPENDED,   // only the new bytes (possibly none) were appended
    UNCHANGED,  // neither file changed since the last copy: nothing was read
    WHOLE,      // the whole file was copied
};

class LOG_COPIER {
  public:
    // Brings `to` up to date with `from`. 0, or copy_file's error (-108,
    // -104, -105) when a whole copy failed; a failed append falls back to a
    // whole copy. After a failure `to` is copied whole next time.
    int copy(const char* from, const char* to, LOG_COPY_KIND* kind = nullptr);

    // Forgets every destination, so the next copies are whole.
    void clear() { copies.clear(); }

    // Counts the calls that brought a destination up to date by reading the
    // source (WHOLE or APPENDED), whoever made them: a reader whose count
    // has not moved since its last read, told UNCHANGED, has nothing new.
    unsigned long long copies_made() const { return copies_made_; }

  private:
    // Identity and state of a file as stat gives it.
    struct FILE_MARK {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long mtime_sec = 0, mtime_nsec = 0;
        long ctime_sec = 0, ctime_nsec = 0;
    };
    struct COPY_STATE {
        dev_t source_device = 0;
        ino_t source_inode = 0;
        off_t copied = 0;        // bytes of the source the destination holds
        std::string last_bytes;  // the last of them (up to LAST_BYTES)
        FILE_MARK destination;   // the destination right after our write
        bool source_known = false;
        FILE_MARK source;      // the source when its last byte was copied
        double marked_at = 0;  // when the two marks were taken (wall clock)
    };

    static bool unchanged(const char* from, const char* to, const COPY_STATE& state);
    bool append(const char* from, const char* to, COPY_STATE& state);
    int copy_whole(const char* from, const char* to, COPY_STATE& state, bool& recorded);
    static bool mark_of(const char* path, FILE_MARK& mark);
    static void set_mark(const struct stat& sb, FILE_MARK& mark);
    static bool same_mark(const FILE_MARK& a, const FILE_MARK& b);

    std::map<std::string, COPY_STATE> copies;  // by destination path
    unsigned long long copies_made_ = 0;
};

// The copier of the controller's log readers (main thread).
LOG_COPIER& slot_log_copier();
