// The guest's folder shared/ and the names the job file gives for files in it.
//
// shared/ is written by the guest, and the names come from the job file, so
// neither may steer the wrapper's file access elsewhere on the host: a name
// must stay inside its folder, and files in shared/ are reached without
// following symbolic links at any step below shared/ (a link planted by the
// guest cannot make the wrapper read or delete a host file).
#pragma once

#include <cstdio>
#include <string>

// The folder, relative to the slot directory.
constexpr char SHARED_DIRECTORY[] = "shared";

// A name that stays inside the folder it is joined to: not empty, not
// absolute, no ".." component.
bool is_contained_name(const std::string& name);

// is_contained_name; otherwise logs
// "ERROR: Refusing unsafe file name '%s' for %s." with the name and what
// (the job element) and returns false.
bool check_job_file_name(const std::string& name, const char* what);

// check_job_file_name for a name looked at again and again (every loop
// iteration or pass): the refusal is logged only the first time for this name
// and what in the process.
bool check_job_file_name_once(const std::string& name, const char* what);

// "shared/" followed by the name.
std::string shared_path(const std::string& name);

// Something is at shared/<name>, reached without following a link (a link
// counts as present, a dangling one too). False for an unsafe name.
bool shared_entry_exists(const std::string& name);

// shared/<name> is a regular file reached without following any link.
bool shared_regular_file_exists(const std::string& name);

// Opens shared/<name> for reading: only a regular file, reached without
// following any link, never blocking on a FIFO. Null (errno set) otherwise.
FILE* open_shared_file(const std::string& name);

// The whole file (or, with tail_bytes above 0, at most its last tail_bytes)
// through open_shared_file. 0; -108 (ERR_FOPEN) when it cannot be opened;
// -104 (ERR_FREAD) on a read error; -101 when memory runs out.
int read_shared_file(const std::string& name, std::string& text, long tail_bytes = 0);

// The directory holding shared/<name>, reached through real directories
// only (shared/ included), as a descriptor the caller closes, with the last
// component in leaf. -1 (errno set) for an unsafe name or when a step is
// missing, a link or not a directory.
int open_shared_parent(const std::string& name, std::string& leaf);

// Removes shared/<name> itself (a link, never its target), reached without
// following links; retried for up to 5 seconds like delete_file. 0 when
// nothing is there any more; -110 (ERR_UNLINK) otherwise.
int delete_shared_file(const std::string& name);

// The suffix a refused file of the guest's is kept under.
constexpr char REFUSED_SUFFIX[] = ".refused";

// Moves shared/<name> itself (a link, never its target) to
// shared/<name>.refused beside it, replacing an earlier one there: the guest's
// file is kept where no pass takes it for a trigger again. 0; -109
// (ERR_RENAME) otherwise.
int set_aside_shared_file(const std::string& name);
