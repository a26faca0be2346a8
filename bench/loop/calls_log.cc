#include "calls_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

std::string unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); i++) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        char c = field[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

}  // namespace

bool parse_call_line(const std::string& line, CALL_LINE& call) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    if (fields.size() < 2) return false;
    call.pid = static_cast<pid_t>(atol(fields[0].c_str()));
    call.program = fields[1];
    call.args.clear();
    for (size_t i = 2; i < fields.size(); i++) call.args.push_back(unescape(fields[i]));
    return true;
}

std::string call_subcommand(const CALL_LINE& call) {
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
        offset_ += n;
        partial_.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    size_t start = 0;
    for (size_t lf; (lf = partial_.find('\n', start)) != std::string::npos; start = lf + 1) {
        CALL_LINE call;
        if (parse_call_line(partial_.substr(start, lf - start), call)) calls.push_back(call);
    }
    partial_.erase(0, start);
    return calls;
}

off_t file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

std::vector<CALL_LINE> read_all_calls(const std::string& path) {
    return CALLS_TAIL(path, 0).read_new();
}
