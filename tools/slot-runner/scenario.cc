/*
 * Reads a client scenario from text into a SCENARIO and answers questions about it. parse_scenario
 * splits the text into lines and words, parse_line picks the rule by the first word, and
 * parse_action fills one timed action. The helpers describe an error without its place, and
 * parse_scenario puts the line number in front. The first bad line ends the parse, so after an
 * error s holds only part of the scenario.
 */
#include "scenario.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "lib/fs/file_io.h"
#include "lib/text/error_codes.h"

namespace {

struct ACTION_NAME {
    const char* name;
    ACTION_KIND kind;
};

const ACTION_NAME ACTION_NAMES[] = {
    {"suspend", ACTION_SUSPEND},
    {"resume", ACTION_RESUME},
    {"quit", ACTION_QUIT},
    {"abort", ACTION_ABORT},
    {"network_available", ACTION_NETWORK_AVAILABLE},
    {"reread_app_info", ACTION_REREAD_APP_INFO},
    {"stop_heartbeats", ACTION_STOP_HEARTBEATS},
    {"vanish", ACTION_VANISH},
};

// x is written even when the result is false, so callers must go by the result. The empty test is
// needed because strtod leaves end at the terminator for "", which would look like a full match.
bool to_number(const std::string& s, double& x) {
    char* end = nullptr;
    errno = 0;
    x = strtod(s.c_str(), &end);
    return !s.empty() && !*end && !errno;
}

bool to_int(const std::string& s, int& x) {
    char* end = nullptr;
    errno = 0;
    long v = strtol(s.c_str(), &end, 10);
    x = static_cast<int>(v);
    // v == x refuses what an int can't hold where long is wider: 4294967297 is cut to 1, which
    // differs from v.
    return !s.empty() && !*end && !errno && v == x;
}

const struct {
    const char* name;
    int signal;
} SIGNAL_NAMES[] = {{"TERM", SIGTERM}, {"INT", SIGINT},   {"HUP", SIGHUP},
                    {"KILL", SIGKILL}, {"STOP", SIGSTOP}, {"CONT", SIGCONT}};

bool to_signal(const std::string& s, int& signal) {
    for (const auto& n : SIGNAL_NAMES) {
        if (s == n.name) {
            signal = n.signal;
            return true;
        }
    }
    // Anything but a listed name must be a number, so "SIGTERM" fails here. 0 is refused because
    // kill() with signal 0 delivers nothing.
    return to_int(s, signal) && signal > 0 && signal < NSIG;
}

// The words of an "at" line after the time.
int parse_action(const std::vector<std::string>& w, SCENARIO_ACTION& a, std::string& error) {
    if (w.size() < 3 || !to_number(w[1], a.at) || a.at < 0) {
        error = "\"at\" wants a time and an action";
        return ERR_BAD_FORMAT;
    }
    const std::string& name = w[2];
    // network and signal each need one argument, so they are handled before the table of plain
    // action names.
    if (name == "network") {
        if (w.size() != 4 || (w[3] != "off" && w[3] != "on")) {
            error = "\"network\" wants off or on";
            return ERR_BAD_FORMAT;
        }
        a.kind = w[3] == "off" ? ACTION_NETWORK_OFF : ACTION_NETWORK_ON;
        return 0;
    }
    if (name == "signal") {
        if (w.size() != 4 || !to_signal(w[3], a.signal)) {
            error = "\"signal\" wants a signal name or number";
            return ERR_BAD_FORMAT;
        }
        a.kind = ACTION_SIGNAL;
        return 0;
    }
    const ACTION_NAME* found = nullptr;
    for (const ACTION_NAME& n : ACTION_NAMES) {
        if (name == n.name) found = &n;
    }
    if (!found) {
        error = "unknown action: " + name;
        return ERR_BAD_FORMAT;
    }
    a.kind = found->kind;
    if (a.kind != ACTION_REREAD_APP_INFO) {
        if (w.size() == 3) return 0;
        error = name + " takes no arguments";
        return ERR_BAD_FORMAT;
    }
    // Splits at the first '=', so "a=b=c" gives the name "a" and the value "b=c"; "a=" gives an
    // empty value and "=5" is refused. Without any settings the loop does not run and the action
    // is still valid.
    for (size_t i = 3; i < w.size(); i++) {
        size_t eq = w[i].find('=');
        if (eq == std::string::npos || eq == 0) {
            error = "reread_app_info wants name=value, not " + w[i];
            return ERR_BAD_FORMAT;
        }
        a.settings.emplace_back(w[i].substr(0, eq), w[i].substr(eq + 1));
    }
    return 0;
}

int parse_line(const std::vector<std::string>& w, SCENARIO& s, std::string& error) {
    if (w[0] == "at") {
        SCENARIO_ACTION a;
        int retval = parse_action(w, a, error);
        if (!retval) s.actions.push_back(a);
        return retval;
    }
    if (w[0] == "restart_after_temporary_exit") {
        // A negative delay is refused because below 0 stands for no restart; 0 is accepted.
        if (w.size() == 2 && to_number(w[1], s.restart_delay) && s.restart_delay >= 0) return 0;
        error = "restart_after_temporary_exit wants a number of seconds";
        return ERR_BAD_FORMAT;
    }
    if (w[0] == "upload_status") {
        int status = 0;
        // Parsed into a local first, so a malformed status leaves the stored ones alone. A later
        // line for the same name replaces the earlier one.
        if (w.size() == 2 && to_int(w[1], status)) {
            s.default_upload_status = status;
            return 0;
        }
        if (w.size() == 3 && to_int(w[2], status)) {
            s.upload_status[w[1]] = status;
            return 0;
        }
        error = "upload_status wants [name] status";
        return ERR_BAD_FORMAT;
    }
    error = "unknown line: " + w[0];
    return ERR_BAD_FORMAT;
}

}  // namespace

int SCENARIO::upload_status_for(const std::string& name) const {
    auto it = upload_status.find(name);
    return it == upload_status.end() ? default_upload_status : it->second;
}

int parse_scenario(const std::string& text, SCENARIO& s, std::string& error) {
    s = SCENARIO();
    std::istringstream in(text);
    std::string line;
    // Blank and comment lines are counted too, so the number in an error is the line's place in
    // the file.
    for (int number = 1; std::getline(in, line); number++) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        // The empty test guards w[0]. A '#' counts only at the start of the first word: "at 5 quit
        // # now" fails, since quit takes no arguments.
        if (w.empty() || w[0][0] == '#') continue;
        int retval = parse_line(w, s, error);
        if (retval) {
            error = "line " + std::to_string(number) + ": " + error;
            return retval;
        }
    }
    // Lines may come in any time order. The sort must be stable so that actions at the same time
    // keep their file order.
    std::stable_sort(
        s.actions.begin(), s.actions.end(),
        [](const SCENARIO_ACTION& a, const SCENARIO_ACTION& b) { return a.at < b.at; });
    return 0;
}

int read_scenario_file(const std::string& path, SCENARIO& s, std::string& error) {
    std::string text;
    if (read_file_string(path.c_str(), text)) {
        error = "can't read " + path;
        return ERR_FOPEN;
    }
    return parse_scenario(text, s, error);
}

const char* control_message(ACTION_KIND kind) {
    switch (kind) {
        case ACTION_SUSPEND:
            return "<suspend/>";
        case ACTION_RESUME:
            return "<resume/>";
        case ACTION_QUIT:
            return "<quit/>";
        case ACTION_ABORT:
            return "<abort/>";
        case ACTION_NETWORK_AVAILABLE:
            return "<network_available/>";
        case ACTION_REREAD_APP_INFO:
            return "<reread_app_info/>";
        default:
            return nullptr;
    }
}
