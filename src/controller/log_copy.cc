#include "controller/log_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "lib/fs/file_io.h"

namespace {

// How much of the copied end is checked against the source before an append:
// enough to notice a log rewritten in place, cheap enough for every second.
constexpr size_t LAST_BYTES = 256;
constexpr size_t BLOCK = 65536;
// Longer than the kernel's file-time tick (a jiffy, 10 ms at most): a change
// after a mark this old gets a later time than the mark's.
constexpr double MARK_SETTLED_SECONDS = 0.1;

// A descriptor closed when it goes out of scope.
struct FD {
    int fd;
    explicit FD(int f) : fd(f) {}
    ~FD() {
        if (fd >= 0) close(fd);
    }
    FD(const FD&) = delete;
    FD& operator=(const FD&) = delete;
};

// pread of exactly n bytes; false on an error or a short file.
bool pread_all(int fd, char* buf, size_t n, off_t offset) {
    while (n > 0) {
        ssize_t got = pread(fd, buf, n, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buf += got;
        n -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

bool write_all(int fd, const char* buf, size_t n) {
    while (n > 0) {
        ssize_t put = write(fd, buf, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        buf += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

// The last LAST_BYTES of the first `size` bytes of the open file.
bool read_last_bytes(int fd, off_t size, std::string& bytes) {
    size_t n = size < static_cast<off_t>(LAST_BYTES) ? static_cast<size_t>(size) : LAST_BYTES;
    bytes.assign(n, '\0');
    return n == 0 || pread_all(fd, &bytes[0], n, size - static_cast<off_t>(n));
}

}  // namespace

void LOG_COPIER::set_mark(const struct stat& sb, FILE_MARK& mark) {
    mark.device = sb.st_dev;
    mark.inode = sb.st_ino;
    mark.size = sb.st_size;
    mark.mtime_sec = sb.st_mtim.tv_sec;
    mark.mtime_nsec = sb.st_mtim.tv_nsec;
    mark.ctime_sec = sb.st_ctim.tv_sec;
    mark.ctime_nsec = sb.st_ctim.tv_nsec;
}

bool LOG_COPIER::mark_of(const char* path, FILE_MARK& mark) {
    struct stat sb;
    if (stat(path, &sb) != 0) return false;
    set_mark(sb, mark);
    return true;
}

// The change time moves with every write, truncation or mode change, and no
// program can set it back, so an equal mark means an untouched file.
bool LOG_COPIER::same_mark(const FILE_MARK& a, const FILE_MARK& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.mtime_sec == b.mtime_sec && a.mtime_nsec == b.mtime_nsec &&
           a.ctime_sec == b.ctime_sec && a.ctime_nsec == b.ctime_nsec;
}

namespace {

double realtime_now() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Whether the file had not changed for a tick when its mark was taken: any
// later change then gets a later time than the mark's.
bool settled(long ctime_sec, long ctime_nsec, double marked_at) {
    return marked_at - (ctime_sec + ctime_nsec / 1e9) > MARK_SETTLED_SECONDS;
}

}  // namespace

// A change within a tick of a file's last one can keep its times, and a
// same-size rewrite its size too: only marks taken of settled files are
// trusted alone.
bool LOG_COPIER::unchanged(const char* from, const char* to, const COPY_STATE& state) {
    if (!state.source_known) return false;
    if (!settled(state.source.ctime_sec, state.source.ctime_nsec, state.marked_at) ||
        !settled(state.destination.ctime_sec, state.destination.ctime_nsec, state.marked_at)) {
        return false;
    }
    FILE_MARK source, destination;
    return mark_of(from, source) && same_mark(source, state.source) && mark_of(to, destination) &&
           same_mark(destination, state.destination);
}

// Appends what the source gained since the last copy. False, with the
// destination possibly part-written, whenever the two no longer line up; the
// caller then copies the whole file.
bool LOG_COPIER::append(const char* from, const char* to, COPY_STATE& state) {
    // Before the marks are taken, so that their age is never overstated.
    double observed_at = realtime_now();
    FILE_MARK before;
    if (!mark_of(to, before) || !same_mark(before, state.destination)) return false;

    // Checked on the open descriptors, so a rotation between the check and
    // the copy cannot slip in another file's bytes.
    FD in(open(from, O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return false;
    struct stat sb;
    if (fstat(in.fd, &sb) != 0) return false;
    if (sb.st_dev != state.source_device || sb.st_ino != state.source_inode) return false;
    if (sb.st_size < state.copied) return false;
    std::string held;
    if (!read_last_bytes(in.fd, state.copied, held) || held != state.last_bytes) return false;

    FD out(open(to, O_RDWR | O_APPEND | O_CLOEXEC));
    if (out.fd < 0) return false;
    if (fstat(out.fd, &sb) != 0 || sb.st_ino != before.inode || sb.st_dev != before.device) {
        return false;
    }
    // File times move in clock ticks of a few milliseconds, so a same-size
    // rewrite right after our copy can keep the mark; its end would differ.
    if (!read_last_bytes(out.fd, state.copied, held) || held != state.last_bytes) return false;

    // Up to the end as it is now: the log may grow while it is read.
    std::vector<char> block(BLOCK);
    off_t offset = state.copied;
    std::string last = state.last_bytes;
    for (;;) {
        ssize_t got = pread(in.fd, block.data(), block.size(), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        if (!write_all(out.fd, block.data(), static_cast<size_t>(got))) return false;
        offset += got;
        // The bytes written, not a second read of the source, which may
        // change under us.
        last.append(block.data(), static_cast<size_t>(got));
        if (last.size() > LAST_BYTES) last.erase(0, last.size() - LAST_BYTES);
    }
    int closed = close(out.fd);
    out.fd = -1;
    if (closed != 0) return false;
    // The source as it was when its end was read: one that grew meanwhile
    // is not a mark of what the copy holds.
    state.source_known = fstat(in.fd, &sb) == 0 && sb.st_size == offset;
    if (state.source_known) set_mark(sb, state.source);

    FILE_MARK after;
    // A destination that is not exactly the bytes copied had another writer.
    if (!mark_of(to, after) || after.size != offset) return false;
    state.copied = offset;
    state.last_bytes = last;
    state.destination = after;
    state.marked_at = observed_at;
    return true;
}

// copy_file, then the marks for the next append. 0 or copy_file's error;
// `recorded` tells whether the state can be trusted for an append.
int LOG_COPIER::copy_whole(const char* from, const char* to, COPY_STATE& state, bool& recorded) {
    recorded = false;
    double observed_at = realtime_now();
    FILE_MARK source_before, source_after;
    bool known = mark_of(from, source_before);
    int retval = copy_file(from, to);
    if (retval) return retval;
    // A rotation during the copy leaves no telling which file was copied.
    if (!known || !mark_of(from, source_after)) return 0;
    if (source_after.device != source_before.device || source_after.inode != source_before.inode) {
        return 0;
    }
    // The end of what was written, read back from the destination.
    FD out(open(to, O_RDONLY | O_CLOEXEC));
    if (out.fd < 0 || !mark_of(to, state.destination)) return 0;
    state.source_device = source_after.device;
    state.source_inode = source_after.inode;
    state.copied = state.destination.size;
    state.source_known = source_after.size == state.copied;
    state.source = source_after;
    state.marked_at = observed_at;
    if (!read_last_bytes(out.fd, state.copied, state.last_bytes)) return 0;
    recorded = true;
    return 0;
}

int LOG_COPIER::copy(const char* from, const char* to, LOG_COPY_KIND* kind) {
    if (kind) *kind = LOG_COPY_KIND::NONE;
    auto it = copies.find(to);
    if (it != copies.end()) {
        COPY_STATE state = it->second;
        if (unchanged(from, to, state)) {
            if (kind) *kind = LOG_COPY_KIND::UNCHANGED;
            return 0;
        }
        if (append(from, to, state)) {
            it->second = state;
            copies_made_++;
            if (kind) *kind = LOG_COPY_KIND::APPENDED;
            return 0;
        }
        copies.erase(it);
    }

    COPY_STATE state;
    bool recorded;
    int retval = copy_whole(from, to, state, recorded);
    if (retval) return retval;
    if (recorded) copies[to] = state;
    copies_made_++;
    if (kind) *kind = LOG_COPY_KIND::WHOLE;
    return 0;
}

LOG_COPIER& slot_log_copier() {
    static LOG_COPIER copier;
    return copier;
}
