// Making a slot directory from a job folder, as the client does before it
// starts a job: the job file (vbox_job.xml), the disk image and whatever else
// the folder holds are copied in.
#pragma once

#include <string>

// Makes slot_dir (and the folders leading to it) if needed and copies every
// file of job_dir into it, subfolders included; links are followed, hidden
// names are copied too. An empty job_dir only makes the slot. 0; -111 when
// job_dir cannot be listed; -192 when a folder cannot be made; the error of
// copy_file for a file that cannot be copied.
int prepare_slot(const std::string& job_dir, const std::string& slot_dir);

// Makes path and every folder leading to it. 0 or -192.
int make_dirs(const std::string& path);
