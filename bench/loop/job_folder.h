// The job every run measures: a small Linux guest with a shared folder, a
// completion and a trickle trigger file, an intermediate upload and a
// fraction-done file, that does little and never ends by itself; the job's
// duration ends it.
#pragma once

#include <string>

// vbox_job.xml for a job of job_duration seconds (0: none) with checkpoints
// at least checkpoint_interval seconds apart.
std::string job_xml(double job_duration, double checkpoint_interval);

// Writes dir/vbox_job.xml, the stand-in disk image and the guest script;
// false (reason on stderr) when a file cannot be written.
bool write_job_folder(const std::string& dir, double job_duration, double checkpoint_interval);

// Replaces a whole file; false on failure.
bool write_file(const std::string& path, const std::string& text);
// Makes dir and every folder above it; false on failure.
bool make_dirs(const std::string& dir);
