// The job check: what `tessaron --check` reports and the start-up logs.
// Every problem of a job file that would make the job fail, never end, or
// quietly ignore a setting, each with its line, found before any VM exists.
#pragma once

#include <string>
#include <vector>

#include "driver/job_file_scan.h"

struct VBOX_JOB;

struct JOB_CHECK {
    std::vector<JOB_PROBLEM> problems;
    int root_line = 1;
    // What the later checks need, as the file gives it.
    std::string os_name;
    int os_name_line = 0;
    bool iso_contextualization = false;
    bool cache_disk = false;

    int errors() const;
    int warnings() const;
};

// Problems in the order of their lines (file-wide ones first).
void sort_by_line(JOB_CHECK& check);

// "vbox_job.xml:LINE: error: MESSAGE" (or "warning: ").
std::string problem_line(const JOB_PROBLEM& p);

// The nearest name of `known` to `name` when it is close enough to be a
// typo of it, else "".
std::string nearest_name(const std::string& name, const std::vector<std::string>& known);

// Checks the file's text: structure, element names, values, settings that
// only work together, and the names the guest writes under shared/.
JOB_CHECK check_job_text(const std::string& text);

// Adds what is missing of the media the job needs in folder: image_name, or
// vm_isocontext.iso (and vm_cache.vdi with the cache disk) when the job
// uses ISO contextualization. A missing vm_image.vdi beside numbered images
// (vm_image_N.vdi, for --vmimage N) is only a warning.
void check_job_media(const std::string& folder, const std::string& image_name, JOB_CHECK& check);

// Adds an error when the job's os_name is not among os_types (the IDs
// VirtualBox lists); nothing when the list is empty.
void check_job_os_type(const std::vector<std::string>& os_types, JOB_CHECK& check);

// "NAME = VALUE" for every setting of job, defaults included.
std::vector<std::string> effective_job_lines(const VBOX_JOB& job);
