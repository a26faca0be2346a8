#include "job/finish_record.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "job/atomic_file.h"
#include "lib/fs/file_info.h"
#include "lib/fs/file_io.h"
#include "lib/text/error_codes.h"

namespace {

constexpr char NOTICE_LINE[] = "notice";

// The text up to the next line end (or the end), and where the next line
// starts.
std::string line_at(const std::string& text, size_t& pos) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end < text.size() ? end + 1 : end;
    return line;
}

}  // namespace

std::string finish_record_text(const VBOX_FINISH_RECORD& record) {
    std::string text = std::to_string(record.status) + "\n";
    if (!record.is_notice) return text + "\n";
    return text + NOTICE_LINE + "\n" + record.message;
}

bool parse_finish_record(const std::string& text, VBOX_FINISH_RECORD& record) {
    size_t pos = 0;
    std::string status = line_at(text, pos);
    if (status.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long value = strtol(status.c_str(), &end, 10);
    if (*end || errno || value < INT_MIN || value > INT_MAX) return false;
    VBOX_FINISH_RECORD parsed;
    parsed.status = static_cast<int>(value);
    parsed.is_notice = line_at(text, pos) == NOTICE_LINE;
    if (parsed.is_notice) parsed.message = text.substr(pos);
    record = parsed;
    return true;
}

int write_finish_record(const VBOX_FINISH_RECORD& record) {
    std::string text = finish_record_text(record);
    return replace_file(VBOX_FINISH_RECORD_FILENAME, text.data(), text.size());
}

int read_finish_record(VBOX_FINISH_RECORD& record) {
    if (!file_exists(VBOX_FINISH_RECORD_FILENAME)) return ERR_NOT_FOUND;
    std::string text;
    if (read_file_string(VBOX_FINISH_RECORD_FILENAME, text)) return ERR_BAD_FORMAT;
    return parse_finish_record(text, record) ? 0 : ERR_BAD_FORMAT;
}
