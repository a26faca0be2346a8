// VirtualBox's logs as the wrapper sees them: copied into the slot directory,
// read as tails, relayed (the guest's lines) and searched for the failure
// codes the driver explains. Missing logs are not errors: a VM that never
// wrote VBox.log gives empty texts and every check answers false.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "controller/log_copy.h"
#include "controller/vbox_base.h"
#include "controller/vbox_log_text.h"
#include "lib/fs/file_info.h"
#include "lib/fs/file_io.h"
#include "lib/log/log_msg.h"
#include "lib/text/error_codes.h"

namespace {

constexpr uint32_t REPORT_TAIL_BYTES = 8192;
constexpr uint32_t GUEST_LOG_TAIL_BYTES = 16384;
// What a poll of a running VM keeps for the failure checks.
constexpr uint32_t VM_LOG_TAIL_BYTES = 8192;
// The most a whole read takes, from the start. What is read whole is the
// log's header (the VM process's id comes within its first lines); a log
// grown to gigabytes must not be held in memory for it.
constexpr off_t WHOLE_READ_LIMIT = 1024 * 1024;

// <slot directory>/<name>. The slot is the working directory, so the bare
// name is the same file when the directory's name cannot be had.
std::string slot_file(VBOX_BASE& vm, const char* name) {
    std::string dir;
    if (!vm.slot_directory(dir)) return name;
    return dir + "/" + name;
}

// Reads path into text, whole (up to WHOLE_READ_LIMIT) or its last max_bytes
// as they are (untrimmed),
// NUL bytes included (a log cut short by a crash may hold zeros; what follows
// still counts). Only a regular file is read: a FIFO or a directory in its
// place must not block or fail the poll. A failed read leaves text as it
// was. -108 when the file cannot be read.
int read_log_bytes(const std::string& path, std::string& text, bool tail, uint32_t max_bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return ERR_FOPEN;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return ERR_FOPEN;
    }
    off_t start = 0;
    if (tail && st.st_size > static_cast<off_t>(max_bytes)) start = st.st_size - max_bytes;
    std::string read_text;
    char block[65536];
    for (off_t at = start;;) {
        ssize_t got = pread(fd, block, sizeof(block), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            close(fd);
            return ERR_FOPEN;
        }
        if (got == 0) break;
        read_text.append(block, static_cast<size_t>(got));
        at += got;
        // The log may grow while it is read; a tail stays a tail.
        if (tail && read_text.size() >= max_bytes) break;
        if (!tail && at >= WHOLE_READ_LIMIT) break;
    }
    close(fd);
    if (tail && read_text.size() > max_bytes) read_text.resize(max_bytes);
    if (!tail && read_text.size() > static_cast<size_t>(WHOLE_READ_LIMIT))
        read_text.resize(WHOLE_READ_LIMIT);
    text.swap(read_text);
    return 0;
}

// The tail of max_bytes trimmed to whole lines, as a read of that size gives
// it, cut from the bytes a read of that size or more returned.
std::string trimmed_tail(const std::string& bytes, uint32_t max_bytes) {
    std::string tail = bytes.size() > max_bytes ? bytes.substr(bytes.size() - max_bytes) : bytes;
    trim_log_tail(tail, max_bytes);
    return tail;
}

// read_log_bytes, the tail trimmed to whole lines.
int read_log_file(const std::string& path, std::string& text, bool tail, uint32_t max_bytes) {
    std::string bytes;
    int retval = read_log_bytes(path, bytes, tail, max_bytes);
    if (retval) return retval;
    text = tail ? trimmed_tail(bytes, max_bytes) : bytes;
    return 0;
}

// Only a regular file is copied: copying a FIFO would block for ever, and a
// directory would wipe the last good copy. The file to read: the copy, or the
// log itself when the copy failed (a full slot disk), since a copy left stale
// or cut short would hide the VM's process id and its failure codes. With no
// log to copy, the previous copy, if any.
const std::string& refresh_copy(const std::string& source, const std::string& copy,
                                LOG_COPY_KIND* kind = nullptr) {
    if (kind) *kind = LOG_COPY_KIND::NONE;
    if (!is_regular_file(source.c_str())) return copy;
    if (slot_log_copier().copy(source.c_str(), copy.c_str(), kind) != 0) return source;
    return copy;
}

// Refreshes the slot's copy of a log, then reads it.
int read_copied_log(const std::string& source, const std::string& copy, std::string& text,
                    bool tail, uint32_t max_bytes) {
    read_log_file(refresh_copy(source, copy), text, tail, max_bytes);
    return 0;
}

}  // namespace

int VBOX_BASE::read_service_log(std::string& text, bool tail, uint32_t max_bytes) {
    return read_copied_log(virtualbox_home + "/VBoxSVC.log", slot_file(*this, "VBoxSVC.log"), text,
                           tail, max_bytes);
}

int VBOX_BASE::read_vm_log(std::string& text, bool tail, uint32_t max_bytes) {
    return read_copied_log(vm_base_name + "/Logs/VBox.log", slot_file(*this, "VBox.log"), text,
                           tail, max_bytes);
}

void VBOX_BASE::refresh_vm_log(bool refresh_tail) {
    static_assert(GUEST_LOG_TAIL_BYTES >= VM_LOG_TAIL_BYTES, "one read must serve both tails");
    std::string source = vm_base_name + "/Logs/VBox.log";
    std::string copy = slot_file(*this, "VBox.log");
    LOG_COPY_KIND kind;
    const std::string& path = refresh_copy(source, copy, &kind);
    // An untouched log read as before would give the same tail and no new
    // guest line. Another reader's copy may have brought in lines since this
    // one's last read: then the copy is read although it is up to date.
    VM_LOG_READ& last = vm_log_read;
    bool nothing_new =
        kind == LOG_COPY_KIND::UNCHANGED && last.copies_made == slot_log_copier().copies_made();
    if (nothing_new && last.valid && last.pid == vm_pid &&
        same_guest_log_time(last.relayed_to, last_guest_log_time) &&
        (!refresh_tail || last.tail_refreshed)) {
        return;
    }
    std::string bytes;
    if (read_log_bytes(path, bytes, true, GUEST_LOG_TAIL_BYTES) != 0) return;
    if (refresh_tail) vm_log_tail = trimmed_tail(bytes, VM_LOG_TAIL_BYTES);
    relay_guest_lines(trimmed_tail(bytes, GUEST_LOG_TAIL_BYTES));
    bool tail_kept = nothing_new && last.valid && last.tail_refreshed;
    last.valid = true;
    last.copies_made = slot_log_copier().copies_made();
    last.pid = vm_pid;
    last.relayed_to = last_guest_log_time;
    last.tail_refreshed = refresh_tail || tail_kept;
}

int VBOX_BASE::read_trace_log(std::string& text, bool tail, uint32_t max_bytes) {
    std::string path = slot_file(*this, "vbox_trace.txt");
    if (!file_exists(path.c_str())) return ERR_NOT_FOUND;
    read_log_file(path, text, tail, max_bytes);
    return 0;
}

void VBOX_BASE::report_hypervisor_logs(bool include_logs) {
    std::string service_log, vm_log, trace_log;
    read_service_log(service_log, true, REPORT_TAIL_BYTES);
    read_vm_log(vm_log, true, REPORT_TAIL_BYTES);
    read_trace_log(trace_log, true, REPORT_TAIL_BYTES);
    uint32_t exit_code = 0;
    vm_exit_code(exit_code);

    // Straight to standard error: the logs carry their own time stamps, and a
    // log line's prefix would only clutter them.
    if (include_logs) {
        fprintf(stderr,
                "\n    Hypervisor System Log:\n\n%s\n    VM Execution Log:\n\n%s\n"
                "    VM Trace Log:\n\n%s",
                service_log.c_str(), vm_log.c_str(), trace_log.c_str());
    }
    if (exit_code) {
        fprintf(stderr, "\n    VM Exit Code: %d (0x%x)\n\n", static_cast<int>(exit_code),
                static_cast<unsigned>(exit_code));
    }
    fflush(stderr);
}

void VBOX_BASE::report_guest_log() {
    std::string tail;
    read_vm_log(tail, true, GUEST_LOG_TAIL_BYTES);
    relay_guest_lines(tail);
}

void VBOX_BASE::relay_guest_lines(const std::string& tail) {
    // Until the VM process is known, the log is one an earlier process left
    // (a restarted wrapper polls before it starts the VM): its lines were
    // relayed by their own run. A log's stamps count from its process's
    // start, so each process's lines are compared among themselves only.
    if (vm_pid <= 0) return;
    if (guest_log_pid != vm_pid) {
        guest_log_pid = vm_pid;
        last_guest_log_time = GUEST_LOG_TIME();
    }
    for (const std::string& line : new_guest_log_lines(tail, last_guest_log_time)) {
        log_msg("%s", line.c_str());
    }
}

bool VBOX_BASE::log_shows_vm_extensions_disabled() {
    return log_text_shows_vm_extensions_disabled(vm_log_tail);
}

bool VBOX_BASE::log_shows_vm_extensions_in_use() {
    return log_text_shows_vm_extensions_in_use(vm_log_tail);
}

bool VBOX_BASE::log_shows_vm_extensions_unsupported() {
    return log_text_shows_vm_extensions_unsupported(vm_log_tail);
}

bool VBOX_BASE::log_shows_powerup_failure() {
    return log_text_shows_powerup_failure(vm_log_tail);
}

bool VBOX_BASE::log_shows_host_out_of_memory() {
    return log_text_shows_host_out_of_memory(vm_log_tail);
}

bool VBOX_BASE::log_shows_guest_out_of_memory() {
    return log_text_shows_guest_out_of_memory(vm_log_tail);
}
