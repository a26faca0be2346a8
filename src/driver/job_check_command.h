// `tessaron --check DIR`: the job check of a job folder or a slot, printed
// for the person who wrote the job.
#pragma once

#include <string>
#include <vector>

// Prints the problems of DIR's vbox_job.xml, the effective job and a last
// line that says whether the job can run. 0 when it can, 1 when it cannot.
int run_job_check_command(const char* folder);

// The text of folder's vbox_job.xml, through the client's link file when
// the folder is a slot that has one. False, with why, when it cannot be read
// or is past 1 MiB.
bool read_job_file_text(const char* folder, std::string& text, std::string& why);

// The guest OS type IDs of the VBoxManage on PATH (`list ostypes`); empty
// when there is none or it fails.
std::vector<std::string> vboxmanage_os_types();
