/*
 * Turns the text of a job file into a tree of elements in one forward pass, and goes on after most
 * mistakes so that one run reports many of them. Text and tags act on a stack of open elements: a
 * start tag pushes, an end tag pops, and a popped element is copied into its parent, or becomes
 * the root when the stack is empty. The line counter moves together with the read position, which
 * gives problems and elements their lines.
 */
#include "driver/job_file_scan.h"

#include <cctype>
#include <cstring>

namespace {

// The cast matters: isalnum is undefined for negative values, which bytes above 127 have where
// char is signed.
bool is_name_char(char c) {
    return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
}

std::string trimmed(const std::string& s) {
    size_t start = s.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return "";
    size_t end = s.find_last_not_of(" \t\r\n");
    return s.substr(start, end - start + 1);
}

// Works in a single pass, so decoded text is not decoded again: "&amp;lt;" becomes "&lt;" and not
// "<". An unknown entity is copied as it stands.
std::string decoded(const std::string& s) {
    static const struct {
        const char* entity;
        char c;
    } ENTITIES[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        bool replaced = false;
        if (s[i] == '&') {
            for (const auto& e : ENTITIES) {
                size_t n = strlen(e.entity);
                if (s.compare(i, n, e.entity) == 0) {
                    out += e.c;
                    i += n - 1;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += s[i];
    }
    return out;
}

class SCANNER {
  public:
    SCANNER(const std::string& text, std::vector<JOB_PROBLEM>& problems)
        : text_(text), problems_(problems) {}

    bool run(JOB_ELEMENT& root) {
        while (pos_ < text_.size()) {
            if (text_[pos_] == '<') {
                if (!markup()) break;
            } else {
                character_data();
            }
        }
        while (!open_.empty()) {
            problem(open_.back().line, "<" + open_.back().name + "> is never closed");
            // The last open element has no parent to take its children, so it is closed as if
            // properly ended and keeps them. Those above it hand their children down.
            close_innermost(open_.size() > 1);
        }
        if (!have_root_) {
            problem(line_, "no document element: the file holds no <vbox_job>");
            return false;
        }
        root = root_;
        return true;
    }

  private:
    void problem(int line, const std::string& message) {
        JOB_PROBLEM p;
        p.line = line;
        p.message = message;
        problems_.push_back(p);
    }

    // Moves to `to`, counting the lines passed.
    void advance_to(size_t to) {
        // The one place that moves pos_. Moving it elsewhere would let line_ fall out of step.
        for (; pos_ < to && pos_ < text_.size(); pos_++) {
            if (text_[pos_] == '\n') line_++;
        }
    }

    bool skip_past(const char* end) {
        size_t at = text_.find(end, pos_);
        if (at == std::string::npos) {
            // line_ has not moved yet, so the problem names the line where the markup begins.
            problem(line_, std::string("the file ends inside markup that wants \"") + end + "\"");
            advance_to(text_.size());
            return false;
        }
        advance_to(at + strlen(end));
        return true;
    }

    void character_data() {
        size_t end = text_.find('<', pos_);
        if (end == std::string::npos) end = text_.size();
        std::string piece = text_.substr(pos_, end - pos_);
        int line = line_;
        advance_to(end);
        add_text(piece, line);
    }

    void add_text(const std::string& piece, int line) {
        if (!open_.empty()) {
            // Text may arrive in several pieces, around child elements and comments; it is trimmed
            // and decoded once the element closes.
            open_.back().text += piece;
        } else if (!trimmed(piece).empty()) {
            problem(line, "text outside the document element: \"" + trimmed(piece) + "\"");
        }
    }

    bool markup() {
        // The longer openings must be tested before the plain "<!": otherwise "<!-- a <job> -->"
        // would end at the '>' of <job>, leaving " -->" as text.
        if (text_.compare(pos_, 4, "<!--") == 0) return skip_past("-->");
        if (text_.compare(pos_, 2, "<?") == 0) return skip_past("?>");
        if (text_.compare(pos_, 9, "<![CDATA[") == 0) {
            int line = line_;
            size_t start = pos_ + 9;
            if (!skip_past("]]>")) return false;
            if (!open_.empty())
                open_.back().text += text_.substr(start, pos_ - 3 - start);
            else
                add_text(text_.substr(start, pos_ - 3 - start), line);
            return true;
        }
        if (text_.compare(pos_, 2, "<!") == 0) return skip_past(">");
        return tag();
    }

    bool tag() {
        int line = line_;
        size_t close = text_.find('>', pos_);
        if (close == std::string::npos) {
            problem(line, "a tag is not finished: the file ends before its '>'");
            advance_to(text_.size());
            return false;
        }
        std::string body = text_.substr(pos_ + 1, close - pos_ - 1);
        advance_to(close + 1);
        bool end_tag = !body.empty() && body[0] == '/';
        bool empty_element = !end_tag && !body.empty() && body.back() == '/';
        std::string inner = body.substr(end_tag ? 1 : 0);
        if (empty_element) inner.pop_back();
        size_t n = 0;
        while (n < inner.size() && is_name_char(inner[n])) n++;
        std::string name = inner.substr(0, n);
        std::string rest = trimmed(inner.substr(n));
        // Refuses "<>", an end tag with anything after its name, and a name followed directly by a
        // foreign character, as in "<a$>". Attributes after a space are accepted but not kept.
        // Scanning goes on behind a damaged tag.
        if (name.empty() || (end_tag && !rest.empty()) ||
            (!rest.empty() && !isspace(static_cast<unsigned char>(inner[n])))) {
            problem(line, "damaged tag <" + body + ">");
            return true;
        }
        if (end_tag) {
            end_element(name, line);
        } else {
            start_element(name, line);
            if (empty_element) {
                open_.back().empty_tag = true;
                close_innermost();
            }
        }
        return true;
    }

    void start_element(const std::string& name, int line) {
        // The second element is still pushed, so that its content and end tag are matched
        // normally; close_innermost then drops it, because the root is already set.
        if (open_.empty() && have_root_) {
            problem(line, "a second document element <" + name + "> after </" + root_.name + ">");
        }
        JOB_ELEMENT e;
        e.name = name;
        e.line = line;
        open_.push_back(e);
    }

    void end_element(const std::string& name, int line) {
        size_t match = open_.size();
        while (match > 0 && open_[match - 1].name != name) match--;
        // The element the mistyped tag was meant for stays open, so it is usually reported again
        // when an outer element ends.
        if (match == 0) {
            problem(line, "</" + name + "> closes no open element");
            return;
        }
        // Elements opened after the matching one were never closed: the end
        // tag was mistyped, or one was forgotten.
        while (open_.size() > match) {
            const JOB_ELEMENT& inner = open_.back();
            problem(inner.line, "<" + inner.name + "> is not closed before </" + name + "> (line " +
                                    std::to_string(line) + ")");
            close_innermost(true);
        }
        close_innermost();
    }

    // An element closed only because its parent ended (or the file did)
    // was most likely meant to end where its value does: what followed it
    // goes to the parent, as the element's siblings.
    void close_innermost(bool unclosed = false) {
        JOB_ELEMENT e = open_.back();
        open_.pop_back();
        e.text = decoded(trimmed(e.text));
        std::vector<JOB_ELEMENT> followers;
        // With "<job_duration>3600 <enable_network/> </vbox_job>", job_duration keeps the text
        // 3600 and enable_network moves up to vbox_job. If the parent is unclosed too, they move
        // up again when it closes.
        if (unclosed) followers.swap(e.children);
        if (!open_.empty()) {
            // The element goes in before its followers, which keeps the children in file order.
            open_.back().children.push_back(e);
            for (JOB_ELEMENT& f : followers) open_.back().children.push_back(f);
        } else if (!have_root_) {
            root_ = e;
            have_root_ = true;
        }
    }

    const std::string& text_;
    std::vector<JOB_PROBLEM>& problems_;
    size_t pos_ = 0;
    int line_ = 1;
    // The path from the outermost open element to the innermost, which is at the back. A parent
    // receives a child only when that child closes.
    std::vector<JOB_ELEMENT> open_;
    JOB_ELEMENT root_;
    bool have_root_ = false;
};

}  // namespace

// root is written only on success, while problems may have grown either way. True does not mean a
// file without problems.
bool scan_job_file(const std::string& text, JOB_ELEMENT& root, std::vector<JOB_PROBLEM>& problems) {
    SCANNER scanner(text, problems);
    return scanner.run(root);
}
