// The guest script: parsing, due actions, and the guest's file writes.
#include "guest_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "lib/fs/file_info.h"
#include "lib/fs/file_io.h"

static std::string decode_escapes(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        if (c == 'n') {
            out += '\n';
        } else if (c == 't') {
            out += '\t';
        } else if (c == '\\') {
            out += '\\';
        } else {
            out += '\\';
            out += c;
        }
    }
    return out;
}

// Splits off the next blank-separated word of s from pos on.
static std::string next_word(const std::string& s, size_t& pos) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) pos++;
    size_t start = pos;
    while (pos < s.size() && s[pos] != ' ' && s[pos] != '\t') pos++;
    // At the end of the line this is an empty string, which callers use as the test for "nothing
    // left". pos stays on the blank after the word, where rest_of_line() expects it.
    return s.substr(start, pos - start);
}

// What follows the word separator: the rest of the line, one blank dropped.
static std::string rest_of_line(const std::string& s, size_t pos) {
    // Only one blank goes, so a text can begin with blanks: three blanks after the file name leave
    // two in the text.
    if (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) pos++;
    return s.substr(pos);
}

static bool parse_number(const std::string& s, double lo, double hi, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    double v = strtod(s.c_str(), &end);
    // The whole word must be a number, so "5s" fails. The range test is written as a negation so
    // that NaN, for which every comparison is false, is refused too. out is not touched on
    // failure.
    if (*end != '\0' || !(v >= lo && v <= hi)) return false;
    out = v;
    return true;
}

static bool file_name_allowed(const std::string& f) {
    if (f.empty() || f[0] == '/') return false;
    // With a slash at both ends, one search finds a ".." at the start, in the middle or at the
    // end: "../x" becomes "/../x/". A name like "a..b" still passes, while "a/" fails because it
    // yields "//".
    std::string p = "/" + f + "/";
    return p.find("/../") == std::string::npos && p.find("/./") == std::string::npos &&
           p.find("//") == std::string::npos;
}

// One "at <s> <kind> ..." statement after "at".
static int parse_action(const std::string& line, size_t pos, GUEST_ACTION& a, std::string& what) {
    std::string when = next_word(line, pos);
    if (!parse_number(when, 0, 1e9, a.at)) return what = "bad time '" + when + "'", -1;
    a.kind = next_word(line, pos);
    if (a.kind == "write" || a.kind == "append" || a.kind == "floppy-to") {
        a.file = next_word(line, pos);
        if (!file_name_allowed(a.file)) return what = "bad file name '" + a.file + "'", -1;
        if (a.kind != "floppy-to") a.text = decode_escapes(rest_of_line(line, pos));
    } else if (a.kind == "log") {
        a.text = decode_escapes(rest_of_line(line, pos));
    } else if (a.kind == "shutdown") {
        double code;
        std::string c = next_word(line, pos);
        // The cast drops the fraction, so 2.5 differs from 2 and is refused. The range is checked
        // first, which keeps the cast within int.
        if (!parse_number(c, 0, 255, code) || code != (int)code)
            return what = "bad exit code '" + c + "'", -1;
        a.exit_code = (int)code;
    } else if (a.kind != "crash" && a.kind != "guru" && a.kind != "oom" && a.kind != "thread") {
        return what = "unknown action '" + a.kind + "'", -1;
    }
    // These three kinds take the rest of the line as text, and rest_of_line() works on a copy of
    // pos. pos therefore still stands before that text, which would be reported as extra.
    if (a.kind != "write" && a.kind != "append" && a.kind != "log" && !next_word(line, pos).empty())
        return what = "extra text after '" + a.kind + "'", -1;
    return 0;
}

static int parse_statement(const std::string& line, GUEST_SCRIPT& s, std::string& what) {
    size_t pos = 0;
    std::string word = next_word(line, pos);
    if (word == "at") {
        GUEST_ACTION a;
        if (parse_action(line, pos, a, what)) return -1;
        s.actions.push_back(a);
        return 0;
    }
    // A null second target means that the statement takes one value; only "net" takes two. The
    // limit is 100 for the percentages and 1e12 for the rates.
    double* targets[2] = {nullptr, nullptr};
    double hi = 100;
    if (word == "cpu") {
        targets[0] = &s.cpu_percent;
    } else if (word == "child") {
        targets[0] = &s.child_percent;
    } else if (word == "net") {
        targets[0] = &s.net_rx_per_s;
        targets[1] = &s.net_tx_per_s;
        hi = 1e12;
    } else {
        return what = "unknown statement '" + word + "'", -1;
    }
    for (double* t : targets) {
        if (!t) continue;
        std::string v = next_word(line, pos);
        if (!parse_number(v, 0, hi, *t)) return what = "bad value '" + v + "'", -1;
    }
    if (!next_word(line, pos).empty()) return what = "extra text after '" + word + "'", -1;
    return 0;
}

// Stops at the first bad line and names it in error. What was read before it stays in script,
// which is not cleared at the start either, so callers should pass a fresh one.
int parse_guest_script(const std::string& text, GUEST_SCRIPT& script, std::string& error) {
    size_t start = 0;
    int number = 0;
    int retval = 0;
    while (start < text.size() && retval == 0) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        number++;
        // For files with CRLF line ends; otherwise "crash\r" would be an unknown action.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::string what;
        // Only an "at" statement adds an action, so a grown list tells that the last entry came
        // from this line and needs its number.
        size_t before = script.actions.size();
        if (parse_statement(line.substr(first), script, what)) {
            error = "line " + std::to_string(number) + ": " + what;
            retval = -1;
        } else if (script.actions.size() > before) {
            script.actions.back().line = number;
        }
    }
    // The stable sort keeps actions with the same time in file order, and due_actions() returns
    // them in that order.
    std::stable_sort(script.actions.begin(), script.actions.end(),
                     [](const GUEST_ACTION& a, const GUEST_ACTION& b) { return a.at < b.at; });
    return retval;
}

std::string find_guest_script(const std::string& base_folder) {
    const char* env = getenv("VBOX_SIM_GUEST_SCRIPT");
    // When the variable is set it alone decides: if its file is missing, the result is empty and
    // the base folder is not tried. An empty value counts as not set.
    if (env && *env) return file_exists(env) ? env : "";
    std::string f = base_folder + "/vbox-sim-guest.txt";
    return file_exists(f.c_str()) ? f : "";
}

std::vector<const GUEST_ACTION*> due_actions(const GUEST_SCRIPT& script, double from, double to,
                                             bool first) {
    // The pointers lead into script.actions and hold only while that vector lives unchanged.
    std::vector<const GUEST_ACTION*> out;
    for (const GUEST_ACTION& a : script.actions) {
        // The window excludes from and includes to, so adjoining windows neither repeat nor lose
        // an action: one at 5 is due in 0 to 5, not in 5 to 8. first adds the lower end, without
        // which an action at 0 would never be due.
        if ((a.at > from || (first && a.at == from)) && a.at <= to) out.push_back(&a);
    }
    return out;
}

static int write_whole(const std::string& path, const std::string& data) {
    // The data goes to a temporary file in the same directory, which then replaces the target by
    // rename, so a reader sees the old content or the whole new one.
    std::string tmp = path + ".vbox-sim-tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += n;
    }
    // close() runs here only if all data was written, and the next line covers the other case, so
    // the descriptor is closed exactly once.
    int retval = (done == data.size() && ::close(fd) == 0) ? 0 : -1;
    if (done != data.size()) ::close(fd);
    if (retval == 0 && rename(tmp.c_str(), path.c_str()) != 0) retval = -1;
    if (retval) unlink(tmp.c_str());
    return retval;
}

int guest_write_file(const std::string& shared_dir, const std::string& file,
                     const std::string& text, bool append) {
    if (shared_dir.empty() || !file_name_allowed(file)) return -1;
    std::string path = shared_dir + "/" + file;
    std::string data;
    // Appending reads the old content and rewrites the whole file; one that cannot be read counts
    // as empty, so the first append creates it.
    if (append && read_file_string(path.c_str(), data) != 0) data.clear();
    return write_whole(path, data + text);
}

int guest_floppy_to(const std::string& floppy_image, const std::string& shared_dir,
                    const std::string& file) {
    int fd = ::open(floppy_image.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    std::string area(FLOPPY_HOST_AREA_SIZE, '\0');
    ssize_t n = pread(fd, &area[0], area.size(), 0);
    if (n < 0) n = 0;
    // The text ends at the first zero byte or after the n bytes read; a failed read gives an empty
    // text.
    area.resize(strnlen(area.data(), (size_t)n));
    // The flag is cleared only inside the image: a short file is not grown.
    struct stat st;
    char zero = 0;
    int retval = 0;
    if (fstat(fd, &st) == 0 && st.st_size > FLOPPY_HOST_FLAG &&
        pwrite(fd, &zero, 1, FLOPPY_HOST_FLAG) != 1)
        retval = -1;
    ::close(fd);
    // The file is written only after the flag was dealt with without error.
    if (retval == 0) retval = guest_write_file(shared_dir, file, area, false);
    return retval;
}
