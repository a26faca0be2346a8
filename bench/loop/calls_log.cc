/*
 * The log is read in pieces from a remembered offset, cut at line feeds and parsed into calls,
 * while an unfinished last line waits in partial_ for the next read. Reading a whole file is the
 * same path with a fresh reader at offset 0.
 */
#include "calls_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "vbox-sim/calls_log.h"

bool parse_call_line(const std::string& line, CALL_LINE& call) {
    // vbox-sim's own reading of its format: every field unescaped.
    std::vector<std::string> fields = split_fields(line);
    // Guards the begin() + 2 below; a call without arguments is still valid.
    if (fields.size() < 2) return false;
    call.pid = static_cast<pid_t>(atol(fields[0].c_str()));
    call.program = fields[1];
    call.args.assign(fields.begin() + 2, fields.end());
    return true;
}

std::string call_subcommand(const CALL_LINE& call) {
    // In "-q showvminfo vm1" the subcommand is argument 1 and the VM argument 2; without "-q" they
    // are 0 and 1.
    size_t i = !call.args.empty() && call.args[0] == "-q" ? 1 : 0;
    return i < call.args.size() ? call.args[i] : "";
}

std::string call_vm(const CALL_LINE& call) {
    size_t i = !call.args.empty() && call.args[0] == "-q" ? 2 : 1;
    return i < call.args.size() ? call.args[i] : "";
}

CALLS_TAIL::CALLS_TAIL(const std::string& path, off_t offset) : path_(path), offset_(offset) {}

std::vector<CALL_LINE> CALLS_TAIL::read_new() {
    std::vector<CALL_LINE> calls;
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return calls;
    char buf[65536];
    for (;;) {
        ssize_t n = pread(fd, buf, sizeof(buf), offset_);
        if (n <= 0) break;
        // Moves on by what was really read, so the next call resumes exactly there even though the
        // file is opened anew.
        offset_ += n;
        partial_.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    size_t start = 0;
    for (size_t lf; (lf = partial_.find('\n', start)) != std::string::npos; start = lf + 1) {
        CALL_LINE call;
        if (parse_call_line(partial_.substr(start, lf - start), call)) calls.push_back(call);
    }
    // From "a\nb\nc" the loop took a and b; c stays until its line feed arrives.
    partial_.erase(0, start);
    return calls;
}

off_t file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// The reader is dropped after one read, and an unfinished last line with it.
std::vector<CALL_LINE> read_all_calls(const std::string& path) {
    return CALLS_TAIL(path, 0).read_new();
}
