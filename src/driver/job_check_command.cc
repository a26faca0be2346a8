/*
 * Checks the job of one folder and prints a report. The text of vbox_job.xml is read once and used
 * twice: the text, media and OS type checks add their problems to one JOB_CHECK, and the job's own
 * reader parses the same text for the effective settings. The OS types come from running
 * VBoxManage. Reading the file and the quiet parse switch the current directory and standard error
 * for the whole process while they run.
 */
#include "driver/job_check_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controller/vbm_environment.h"
#include "driver/job_check.h"
#include "job/vbox_job.h"
#include "lib/text/text_stream.h"
#include "lib/xml/xml_reader.h"
#include "runtime/logical_names.h"

namespace {

// A job file takes a few kilobytes.
constexpr size_t JOB_FILE_LIMIT = 1024 * 1024;
// `list ostypes` prints some 100 KiB.
constexpr size_t OS_TYPES_OUTPUT_LIMIT = 4 * 1024 * 1024;

}  // namespace

// Enters folder so that the bare file name is resolved from there, and keeps a descriptor of the
// old directory to return by. The text is appended, so the caller passes an empty string.
bool read_job_file_text(const char* folder, std::string& text, std::string& why) {
    int here = open(".", O_RDONLY | O_DIRECTORY);
    if (here < 0 || chdir(folder) != 0) {
        why = std::string("cannot enter ") + folder + ": " + strerror(errno);
        if (here >= 0) close(here);
        return false;
    }
    std::string path;
    resolve_file_name("vbox_job.xml", path);
    FILE* f = fopen(path.c_str(), "rb");
    // The reason is built before fchdir and close, which can overwrite errno.
    if (!f) why = "cannot read " + path + ": " + strerror(errno);
    if (fchdir(here) != 0) perror("fchdir");
    close(here);
    if (!f) return false;
    char buf[65536];
    size_t n;
    // A file of exactly 1048576 bytes passes. A longer one ends the loop soon after the limit, so
    // a huge file is not read whole.
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0 && text.size() <= JOB_FILE_LIMIT) {
        text.append(buf, n);
    }
    fclose(f);
    if (text.size() > JOB_FILE_LIMIT) {
        why = "vbox_job.xml is more than 1048576 bytes; a job file takes a few kilobytes";
        return false;
    }
    return true;
}

namespace {

// The job as tessaron's own reader takes it, without the reader's log
// lines: the check has said what they would.
VBOX_JOB quietly_parsed(const std::string& text) {
    VBOX_JOB job;
    fflush(stderr);
    int saved = dup(2);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 2);
        close(null);
    }
    TEXT_STREAM stream;
    stream.init_read_buffer(text.c_str());
    XML_READER xp(&stream);
    job.parse(xp);
    // Flushed before stderr is restored, so that lines still buffered go to /dev/null too.
    fflush(stderr);
    if (saved >= 0) {
        dup2(saved, 2);
        close(saved);
    }
    return job;
}

bool vboxmanage_on_path() {
    const char* path = getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    size_t start = 0;
    // The <= lets a trailing colon count: "/usr/bin:" has size 9, and start 9 gives an empty last
    // entry, which means the current directory.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty()) dir = ".";
        if (access((dir + "/VBoxManage").c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::vector<std::string> vboxmanage_os_types() {
    std::vector<std::string> ids;
    if (!vboxmanage_on_path()) return ids;
    // Untranslated labels, as for every other run of the tool.
    setenv("LC_ALL", vbm_locale(), 1);
    setenv("LANG", vbm_locale(), 1);
    FILE* p = popen("VBoxManage list ostypes 2>/dev/null", "r");
    if (!p) return ids;
    char line[1024];
    size_t read = 0;
    while (fgets(line, sizeof(line), p)) {
        read += strlen(line);
        // Past the limit the loop still reads to the end, so the tool is not stopped by a closed
        // pipe and its exit status keeps its meaning.
        if (read > OS_TYPES_OUTPUT_LIMIT) continue;
        if (strncmp(line, "ID:", 3) != 0) continue;
        std::string id = line + 3;
        size_t start = id.find_first_not_of(" \t");
        size_t end = id.find_last_not_of(" \t\r\n");
        if (start != std::string::npos && end != std::string::npos && end >= start) {
            ids.push_back(id.substr(start, end - start + 1));
        }
    }
    // A failed run may have printed a partial list, which could make a valid os_name look unknown;
    // with an empty list the OS type check adds nothing.
    if (pclose(p) != 0) ids.clear();
    return ids;
}

int run_job_check_command(const char* folder) {
    std::string text;
    std::string why;
    if (!read_job_file_text(folder, text, why)) {
        printf("vbox_job.xml:0: error: %s\n", why.c_str());
        printf("vbox_job.xml: the job cannot run (1 error, 0 warnings)\n");
        return 1;
    }
    JOB_CHECK check = check_job_text(text);
    check_job_media(folder, "vm_image.vdi", check);
    check_job_os_type(vboxmanage_os_types(), check);
    // Must follow the last check, since media and OS type problems are added after those of the
    // text.
    sort_by_line(check);
    for (const JOB_PROBLEM& p : check.problems) printf("%s\n", problem_line(p).c_str());
    printf("effective job:\n");
    for (const std::string& line : effective_job_lines(quietly_parsed(text))) {
        printf("  %s\n", line.c_str());
    }
    int errors = check.errors();
    int warnings = check.warnings();
    printf("vbox_job.xml: the job %s (%d error%s, %d warning%s)\n",
           errors ? "cannot run" : "can run", errors, errors == 1 ? "" : "s", warnings,
           warnings == 1 ? "" : "s");
    return errors ? 1 : 0;
}
