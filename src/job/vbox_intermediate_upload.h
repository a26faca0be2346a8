// VBOX_INTERMEDIATE_UPLOAD: one file in shared/ that the guest may produce
// while the job runs and that is then uploaded before the job ends. The job
// file gives the name (<intermediate_upload_file>name</...>); the two flags
// are run state kept by the guest-file relays of the driver.
#pragma once

#include <string>

struct VBOX_INTERMEDIATE_UPLOAD {
    std::string file_name;
    bool upload_requested = false;  // the upload has been asked of the client
    bool done = false;              // the upload has been completed

    VBOX_INTERMEDIATE_UPLOAD() = default;
    explicit VBOX_INTERMEDIATE_UPLOAD(const std::string& name) : file_name(name) {}

    void clear() {
        file_name.clear();
        upload_requested = false;
        done = false;
    }
};
