#include "controller/vbox_script_warnings.h"

#include <cstring>

#include "lib/log/log_msg.h"

namespace {

struct KNOWN_WARNING {
    const char* start;
    bool driver;
};

const KNOWN_WARNING KNOWN_WARNINGS[] = {
    {VBOX_KERNEL_MODULE_WARNING, true},       {VBOX_DEVICE_MISSING_WARNING, true},
    {VBOX_MODULE_NOT_COMPILED_WARNING, true}, {VBOX_USER_NAME_WARNING, false},
    {VBOX_USER_ENVIRONMENT_WARNING, false},
};

const KNOWN_WARNING* known_warning_at(const std::string& text, size_t at) {
    for (const KNOWN_WARNING& w : KNOWN_WARNINGS) {
        if (text.compare(at, strlen(w.start), w.start) == 0) return &w;
    }
    return nullptr;
}

// Where the line starting at `at` ends, past its line feed.
size_t next_line(const std::string& text, size_t at) {
    size_t nl = text.find('\n', at);
    return nl == std::string::npos ? text.size() : nl + 1;
}

bool blank_line_at(const std::string& text, size_t at) {
    return at < text.size() && (text[at] == '\n' || text.compare(at, 2, "\r\n") == 0);
}

bool indented_line_at(const std::string& text, size_t at) {
    return at < text.size() && (text[at] == ' ' || text[at] == '\t');
}

// Past the continuation of a warning: its indented lines, and blank lines
// only where an indented one follows them, so that a blank line of the
// tool's own output stays with it.
size_t past_continuation(const std::string& text, size_t at) {
    for (;;) {
        size_t look = at;
        while (blank_line_at(text, look)) look = next_line(text, look);
        if (!indented_line_at(text, look)) return at;
        at = next_line(text, look);
    }
}

}  // namespace

VBOX_SCRIPT_WARNINGS strip_vbox_script_warnings(std::string& output) {
    VBOX_SCRIPT_WARNINGS found;
    size_t at = 0;
    while (const KNOWN_WARNING* w = known_warning_at(output, at)) {
        const char*& slot = w->driver ? found.driver : found.user;
        if (!slot) slot = w->start;
        at = past_continuation(output, next_line(output, at));
    }
    output.erase(0, at);
    return found;
}

void VBOX_SCRIPT_WARNING_RECORD::take(std::string& output) {
    last_ = strip_vbox_script_warnings(output);
    if (last_.user && !user_warning_logged_) {
        // Harmless for the job, but worth a word in the log once.
        log_msg("%s", last_.user);
        user_warning_logged_ = true;
    }
}

VBOX_SCRIPT_WARNING_RECORD& vbox_script_warning_record() {
    static VBOX_SCRIPT_WARNING_RECORD record;
    return record;
}
