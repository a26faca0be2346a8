/*
 * Turns a finished SESSION_RESULT into a report, either JSON for programs or plain text for
 * people. Both forms walk the same records and only read them. The JSON is put together by hand:
 * small helpers format one value, one member line or one list, and json_string escapes the text
 * that came from the job, the scenario or the file system.
 */
#include "summary.h"

#include <cstdio>

namespace {

// Fixed notation with six decimals, so 100 becomes "100.000000" and large values get no exponent.
std::string number(double x) {
    char buf[64];
    snprintf(buf, sizeof(buf), "%f", x);
    return buf;
}

// The value must already be valid JSON, since it goes in as it is; strings pass through
// json_string first. JSON allows no comma after the last member, which is what last is for.
std::string line(const char* key, const std::string& value, bool last = false) {
    return std::string("      \"") + key + "\": " + value + (last ? "\n" : ",\n");
}

std::string run_json(const RUN_RESULT& r) {
    const STATUS_VALUES& s = r.status;
    std::string out = "    {\n";
    // A job killed by a signal has no exit status, so null keeps it apart from an exit with 0.
    out += line("exit_status", r.ending.exited ? std::to_string(r.ending.exit_status) : "null");
    out += line("signal", std::to_string(r.ending.signal));
    out += line("timed_out", r.timed_out ? "true" : "false");
    out += line("finish_called", r.finish_called ? json_string(r.finish_text) : "null");
    out += line("temporary_exit", r.temporary_exit ? json_string(r.temporary_exit_text) : "null");
    out += line("elapsed", number(r.elapsed));
    out += line("status_messages", std::to_string(s.messages));
    // null when the job never reported the element; a plain 0 would look like a real report.
    out += line("current_cpu_time", s.have_cpu ? number(s.current_cpu_time) : "null");
    out += line("checkpoint_cpu_time", number(s.checkpoint_cpu_time));
    out += line("fraction_done", s.have_fraction ? number(s.fraction_done) : "null");
    out += line("want_network", std::to_string(s.want_network));
    out += line("other_pid", std::to_string(s.other_pid));
    out += line("bytes_sent", number(s.bytes_sent));
    out += line("bytes_received", number(s.bytes_received), true);
    return out + "    }";
}

// Joins the items with commas, leaving none after the last. The items bring their own indentation,
// so item_json has to return a complete object without a line break at its end.
template <typename T, typename F>
std::string json_list(const std::vector<T>& items, F item_json) {
    if (items.empty()) return "[]";
    std::string out = "[\n";
    for (size_t i = 0; i < items.size(); i++) {
        out += item_json(items[i]) + (i + 1 < items.size() ? ",\n" : "\n");
    }
    return out + "  ]";
}

// A run killed at the timeout gets both parts, for instance "killed by signal 9 (timed out)".
std::string ending_text(const RUN_RESULT& r) {
    std::string s = r.ending.exited ? "exit status " + std::to_string(r.ending.exit_status)
                                    : "killed by signal " + std::to_string(r.ending.signal);
    if (r.timed_out) s += " (timed out)";
    return s;
}

// A marker file's lines on one line, separated by " | ".
std::string one_line(const std::string& text) {
    std::string s;
    for (char ch : text) s += ch == '\n' ? std::string(" | ") : std::string(1, ch);
    // Marker files normally end with a line break, which leaves a separator with nothing after it:
    // "0\ndone\n" becomes "0 | done | " and is cut to "0 | done".
    if (s.size() >= 3 && s.compare(s.size() - 3, 3, " | ") == 0) s.resize(s.size() - 3);
    return s;
}

}  // namespace

// Returns the text with its surrounding quotes, so callers must not add their own.
std::string json_string(const std::string& s) {
    std::string out = "\"";
    // Unsigned, because where char is signed a byte from 0x80 up would be negative, pass the test
    // for control characters below and be escaped wrongly. As it is, UTF-8 text goes through
    // unchanged.
    for (unsigned char ch : s) {
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (ch < 0x20) {
                    char buf[8];
                    snprintf(buf, sizeof(buf), "\\u%04x", ch);
                    out += buf;
                } else {
                    out += static_cast<char>(ch);
                }
        }
    }
    return out + "\"";
}

// The object is complete even when the session stopped early: lists without entries appear as []
// and error is an empty string when nothing went wrong, so a reader can rely on the same keys.
std::string summary_json(const SESSION_RESULT& r) {
    std::string out = "{\n  \"runs\": ";
    out += json_list(r.runs, run_json);
    out += ",\n  \"trickles\": ";
    out += json_list(r.trickles, [](const TRICKLE_RECORD& t) {
        return "    {\"run\": " + std::to_string(t.run) + ", \"path\": " + json_string(t.path) +
               ", \"text\": " + json_string(t.text) + "}";
    });
    out += ",\n  \"uploads\": ";
    out += json_list(r.uploads, [](const UPLOAD_RECORD& u) {
        return "    {\"run\": " + std::to_string(u.run) + ", \"name\": " + json_string(u.name) +
               ", \"status\": " + std::to_string(u.status) +
               ", \"collected\": " + json_string(u.collected) + "}";
    });
    out += ",\n  \"announcements\": ";
    out += json_list(r.announcements, [](const ANNOUNCEMENT_RECORD& a) {
        return "    {\"run\": " + std::to_string(a.run) + ", \"text\": " + json_string(a.text) +
               "}";
    });
    out += ",\n  \"vanished\": ";
    out += r.vanished ? "true" : "false";
    out += ",\n  \"error\": " + json_string(r.error) + "\n}\n";
    return out;
}

std::string summary_text(const SESSION_RESULT& r) {
    std::string out;
    // Put first, as an early stop explains why the runs below may be few or none.
    if (!r.error.empty()) out += "error: " + r.error + "\n";
    for (size_t i = 0; i < r.runs.size(); i++) {
        const RUN_RESULT& run = r.runs[i];
        const STATUS_VALUES& s = run.status;
        char buf[256];
        // Runs are numbered from 1, as in the records of trickles and uploads.
        snprintf(buf, sizeof(buf), "run %zu: %s after %.1f s\n", i + 1, ending_text(run).c_str(),
                 run.elapsed);
        out += buf;
        out +=
            "  velto_finish_called: " + (run.finish_called ? one_line(run.finish_text) : "none") +
            "\n";
        out += "  velto_temporary_exit: " +
               (run.temporary_exit ? one_line(run.temporary_exit_text) : "none") + "\n";
        if (s.messages) {
            // A CPU time that was never reported shows as 0.000 here, where the JSON has null; the
            // fraction says "none" in that case.
            snprintf(buf, sizeof(buf),
                     "  status: %d messages; last cpu %.3f s, checkpoint cpu %.3f s, fraction %s\n",
                     s.messages, s.current_cpu_time, s.checkpoint_cpu_time,
                     s.have_fraction ? number(s.fraction_done).c_str() : "none");
            out += buf;
        } else {
            out += "  status: no messages\n";
        }
    }
    out += "trickles collected: " + std::to_string(r.trickles.size()) + "\n";
    for (const TRICKLE_RECORD& t : r.trickles) out += "  " + t.path + "\n";
    out += "uploads answered: " + std::to_string(r.uploads.size()) + "\n";
    for (const UPLOAD_RECORD& u : r.uploads) {
        out += "  " + u.name + ": status " + std::to_string(u.status) +
               (u.collected.empty() ? ", file missing" : ", copied to " + u.collected) + "\n";
    }
    out += "announcements: " + std::to_string(r.announcements.size()) + "\n";
    for (const ANNOUNCEMENT_RECORD& a : r.announcements) out += "  " + a.text + "\n";
    // Mentioned only when it happened, while the JSON carries the flag either way.
    if (r.vanished) out += "the client vanished\n";
    return out;
}
