// Uploads of files the guest produces while the job runs. The records' flags
// live in memory only, so a restarted wrapper asks for every upload again.
#include "driver/guest_services.h"
#include "driver/shared_folder.h"
#include "lib/log/log_msg.h"
#include "lib/text/error_text.h"
#include "runtime/trickle_messages.h"

void relay_intermediate_uploads(VBOX_BASE& vm) {
    for (VBOX_INTERMEDIATE_UPLOAD& upload : vm.intermediate_upload_files) {
        if (upload.done) continue;
        if (!check_job_file_name_once(upload.file_name, "intermediate_upload_file")) continue;
        // A link or anything else planted under the name is not the guest's
        // output: uploading it could send a host file out.
        if (!shared_regular_file_exists(upload.file_name)) continue;

        if (!upload.upload_requested) {
            log_msg("Reporting an intermediate file. (%s)", upload.file_name.c_str());
            int retval = velto_upload_file(upload.file_name);
            if (retval) {
                log_msg("velto_upload_file() failed: %s", error_text(retval));
                upload.done = true;
            } else {
                upload.upload_requested = true;
            }
        } else if (upload_file_status(upload.file_name) == 0) {
            // Any other status (none yet, or the client's error) is asked
            // again in the next pass.
            log_msg("Intermediate file uploaded. (%s)", upload.file_name.c_str());
            upload.done = true;
        }
    }
}
