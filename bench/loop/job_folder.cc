/*
 * A job folder is made from a formatted job description, a fixed guest script and a placeholder
 * disk image, all written through one helper that reports failures on stderr. The folder must
 * exist before its files, as the file helper makes no folders.
 */
#include "job_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A light guest: the VM process burns 1 % of a core, writes its progress
// now and then and lets the host end it. It writes no guest log lines after
// boot, so a VBox.log grown from outside keeps its end.
const char* GUEST_SCRIPT =
    "cpu 1\n"
    "net 1000 500\n"
    "at 1 log boot complete\n"
    "at 10 write progress 0.1\\n\n"
    "at 60 write progress 0.2\\n\n"
    "at 120 write progress 0.3\\n\n"
    "at 300 write progress 0.5\\n\n";

}  // namespace

std::string job_xml(double job_duration, double checkpoint_interval) {
    char buf[1024];
    // "%.0f" writes whole seconds, so 0.4 becomes 0. Text beyond 1023 characters would be cut
    // without notice, so elements added here must still fit.
    snprintf(buf, sizeof(buf),
             "<vbox_job>\n"
             "  <os_name>Linux26_64</os_name>\n"
             "  <memory_size_mb>256</memory_size_mb>\n"
             "  <enable_shared_directory/>\n"
             "  <job_duration>%.0f</job_duration>\n"
             "  <minimum_checkpoint_interval>%.0f</minimum_checkpoint_interval>\n"
             "  <fraction_done_filename>progress</fraction_done_filename>\n"
             "  <trickle_trigger_file>status_report</trickle_trigger_file>\n"
             "  <intermediate_upload_file>partial_result.txt</intermediate_upload_file>\n"
             "  <completion_trigger_file>job_done</completion_trigger_file>\n"
             "</vbox_job>\n",
             job_duration, checkpoint_interval);
    return buf;
}

bool write_file(const std::string& path, const std::string& text) {
    // "w" empties an existing file; "e" closes the descriptor on exec, so programs started
    // meanwhile do not inherit it.
    FILE* f = fopen(path.c_str(), "we");
    if (!f) {
        fprintf(stderr, "bench-loop: cannot write %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the && so that it runs even after a short write. Buffered data may
    // only reach the disk here, so its result counts as well.
    ok = fclose(f) == 0 && ok;
    if (!ok) fprintf(stderr, "bench-loop: cannot write %s\n", path.c_str());
    return ok;
}

bool make_dirs(const std::string& dir) {
    // For "/a/b" the search starts behind the leading slash and makes "/a", then finds no further
    // slash, and substr up to npos gives the whole "/a/b" as the last round. Folders that exist
    // already are passed over through EEXIST.
    for (size_t slash = 1; slash != std::string::npos;) {
        slash = dir.find('/', slash + 1);
        std::string part = dir.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            fprintf(stderr, "bench-loop: cannot make %s: %s\n", part.c_str(), strerror(errno));
            return false;
        }
    }
    return true;
}

bool write_job_folder(const std::string& dir, double job_duration, double checkpoint_interval) {
    // The chain stops at the first failure and leaves what was written before it.
    return make_dirs(dir) &&
           write_file(dir + "/vbox_job.xml", job_xml(job_duration, checkpoint_interval)) &&
           write_file(dir + "/vm_image.vdi", "stand-in disk image\n") &&
           write_file(dir + "/vbox-sim-guest.txt", GUEST_SCRIPT);
}
