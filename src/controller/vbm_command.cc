// VBM_COMMAND: the display line and the argument vector, built side by side.
#include "controller/vbm_command.h"

#include <cstdio>

namespace {
const char TOOL[] = "VBoxManage";
const char QUIET[] = "-q";
}  // namespace

VBM_COMMAND::VBM_COMMAND() : line_(std::string(TOOL) + " " + QUIET + " "), done_{TOOL, QUIET} {}

VBM_COMMAND::VBM_COMMAND(std::string_view literal) : VBM_COMMAND() {
    text(literal);
}

// Read as a shell reads its own text: blanks outside quotes end the argument,
// a double quote toggles grouping and disappears, and a quoted pair begins an
// argument even when nothing lies between the quotes.
VBM_COMMAND& VBM_COMMAND::text(std::string_view literal) {
    line_.append(literal);
    for (char c : literal) {
        if (c == '"') {
            in_quotes_ = !in_quotes_;
            in_word_ = true;
        } else if (!in_quotes_ && (c == ' ' || c == '\t')) {
            if (in_word_) done_.push_back(word_);
            word_.clear();
            in_word_ = false;
        } else {
            word_ += c;
            in_word_ = true;
        }
    }
    return *this;
}

// Outside text is never lexed. An empty value outside quotes begins no
// argument, as an empty expansion would not.
VBM_COMMAND& VBM_COMMAND::value(std::string_view outside_text) {
    line_.append(outside_text);
    if (outside_text.empty()) return *this;
    word_.append(outside_text);
    in_word_ = true;
    return *this;
}

VBM_COMMAND& VBM_COMMAND::number(int n) {
    char buf[16];
    snprintf(buf, sizeof(buf), "%d", n);
    return text(buf);
}

std::vector<std::string> VBM_COMMAND::args() const {
    std::vector<std::string> result = done_;
    if (in_word_) result.push_back(word_);
    return result;
}
