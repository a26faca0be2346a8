/*
 * Appends stamped lines to the service log in the home and starts that log with a header when it
 * can't be read or is empty. No start time is kept in memory: every call reads the "Log opened"
 * time back from the head of the file and counts its stamp from there, so separate runs of the
 * program share one time line. COM errors are formatted into a single text and take the same path.
 */
#include "svc_log.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "faults.h"
#include "lib/fs/file_io.h"
#include "lib/util/clock.h"
#include "lib/util/md5.h"

std::string log_time_stamp(double seconds) {
    if (seconds < 0) seconds = 0;
    // Whole microseconds keep the fields consistent: 3661.5 s is 3661500000 us, which prints as
    // 01:01:01.500000.
    long long us = (long long)(seconds * 1e6);
    char buf[64];
    snprintf(buf, sizeof(buf), "%02lld:%02lld:%02lld.%06lld", us / 3600000000LL,
             us / 60000000LL % 60, us / 1000000 % 60, us % 1000000);
    return buf;
}

static std::string iso_utc(double t) {
    time_t secs = (time_t)t;
    struct tm tm;
    gmtime_r(&secs, &tm);
    char buf[64];
    strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%S", &tm);
    char frac[16];
    // The fraction is cut to microseconds and then scaled to nine digits, so .25 becomes 250000 *
    // 1000 and prints as .250000000Z.
    snprintf(frac, sizeof(frac), ".%09lldZ", (long long)((t - (double)secs) * 1e6) * 1000);
    return std::string(buf) + frac;
}

// The time of "Log opened ..." in the header, or -1.
static double log_opened_time(const std::string& head) {
    size_t at = head.find("Log opened ");
    if (at == std::string::npos) return -1;
    struct tm tm = {};
    // 11 is the length of "Log opened " with its trailing space.
    const char* s = head.c_str() + at + 11;
    const char* rest = strptime(s, "%Y-%m-%dT%H:%M:%S", &tm);
    if (!rest) return -1;
    double frac = 0;
    if (*rest == '.') sscanf(rest, "%lf", &frac);
    // The header is written in UTC, so timegm must read it back; mktime would shift it by the
    // local zone.
    return (double)timegm(&tm) + frac;
}

static int append_text(const SIM_HOME& home, const std::string& text) {
    int fd = open(home.svc_log().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    ssize_t n = write(fd, text.data(), text.size());
    close(fd);
    // A short write counts as a failure, though the part written stays in the log.
    return n == (ssize_t)text.size() ? 0 : -1;
}

static std::string header(const SIM_HOME& home, double now) {
    SIM_FAULTS faults;
    faults.load(home, true);
    std::string version = faults.version;
    // "7.0.14r161095" gives number "7.0.14" and rev "161095"; a plain "7.0.14" keeps its whole
    // text and gets rev "0".
    std::string number = version.substr(0, version.find_first_not_of("0123456789."));
    size_t r = version.find('r', number.size());
    std::string rev = r == std::string::npos ? "0" : version.substr(r + 1);
    struct utsname u;
    if (uname(&u)) snprintf(u.release, sizeof(u.release), "unknown");
    std::string stamp = "00:00:00.000000 main     ";
    std::string h = "VirtualBox XPCOM Server " + number + " r" + rev +
                    " linux.amd64 (Jan 15 2024 12:00:00) release log\n";
    h += stamp + "Log opened " + iso_utc(now) + "\n";
    h += stamp + "Build Type: release\n";
    h += stamp + "OS Product: Linux\n";
    h += stamp + "OS Release: " + u.release + "\n";
    h += stamp + "Executable: /usr/lib/virtualbox/VBoxSVC\n";
    h += stamp + "Process ID: " + std::to_string(getpid()) + "\n";
    h += stamp + "Package type: LINUX_64BITS_GENERIC\n";
    h += "00:00:00.000000          Home directory: '" + home.dir + "'\n";
    return h;
}

int svc_log(const SIM_HOME& home, const char* thread, const std::string& text) {
    double now = now_seconds();
    std::string head;
    if (read_file_string(home.svc_log().c_str(), head, 512) || head.empty()) {
        // head takes the text just written, so the opening time below is parsed the same way for a
        // new log and an old one.
        head = header(home, now);
        if (append_text(home, head)) return -1;
    }
    double opened = log_opened_time(head);
    char name[16];
    // The name is padded and also cut to 8 characters, which keeps the text column fixed.
    snprintf(name, sizeof(name), "%-8.8s", thread);
    std::string line = log_time_stamp(opened < 0 ? 0 : now - opened) + " " + name + " ";
    // One line per entry: a line feed inside the text would fake a new entry.
    for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
    return append_text(home, line + "\n");
}

// A stable IID per interface, in the 8-4-4-4-12 form.
static std::string interface_iid(const std::string& interface) {
    std::string hex = md5_string(interface.data(), (int)interface.size());
    // The 32 hex digits of the MD5 are used up exactly: 8+4+4+4+12.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

int svc_log_com_error(const SIM_HOME& home, const std::string& code_name, uint32_t code,
                      const std::string& component, const std::string& interface,
                      const std::string& text) {
    char rc[32];
    snprintf(rc, sizeof(rc), " (0x%08x)", code);
    std::string line = "ERROR [COM]: aRC=" + code_name + rc + " aIID={" + interface_iid(interface) +
                       "} aComponent={" + component + "} aText={" + text +
                       "}, preserve=false aResultDetail=0";
    return svc_log(home, "nspr-2", line);
}
