// The job check at start-up: the same problems `tessaron --check` finds, in
// the log, so that an admin reading a failed job's log meets them first.
#include <unistd.h>

#include "driver/job_check.h"
#include "driver/job_check_command.h"
#include "driver/startup_steps.h"
#include "lib/log/log_msg.h"

void log_job_check(const DRIVER_OPTIONS& options) {
    std::string text;
    std::string why;
    // The reader says itself when the file cannot be read.
    if (!read_job_file_text(".", text, why)) return;
    JOB_CHECK check = check_job_text(text);
    char slot[4096];
    std::string folder = getcwd(slot, sizeof(slot)) ? slot : ".";
    std::string image = "vm_image.vdi";
    if (options.option_vm_image)
        image = "vm_image_" + std::to_string(options.option_vm_image) + ".vdi";
    check_job_media(folder, image, check);
    sort_by_line(check);
    for (const JOB_PROBLEM& p : check.problems) log_msg("%s", problem_line(p).c_str());
}
