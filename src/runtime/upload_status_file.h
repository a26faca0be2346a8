// The files that carry an upload the job asks for before it ends: the job
// writes an empty velto_ufr_<logical name> to ask, the client answers with
// velto_ufs_<logical name>, whose first line holds <status> followed by a
// decimal integer (0: uploaded; negative: the client's error code).
#pragma once

// Name prefixes of the request files and of the client's status files.
constexpr const char UPLOAD_REQUEST_PREFIX[] = "velto_ufr_";
constexpr const char UPLOAD_STATUS_PREFIX[] = "velto_ufs_";

// Bytes read of a status file's first line, and room for the logical name
// taken from a status file's name; both count the terminating NUL.
constexpr int UPLOAD_STATUS_LINE_SIZE = 256;
constexpr int UPLOAD_NAME_SIZE = 256;

// The status in a status file's first line: the decimal integer right after
// the first <status> (leading blanks and a sign allowed, anything after the
// digits ignored). 0 with status set; -112 (ERR_XML_PARSE), status untouched,
// when line is null, holds no <status>, or no integer in int range follows.
int parse_upload_status_line(const char* line, int& status);

// Reads the status file `name` (a directory entry of the current directory).
// 0 with status set. -108 (ERR_FOPEN) when it cannot be opened and -112 when
// its first line is missing or unparsable; each writes its message, with the
// runtime prefix, to standard error. Any thread.
int read_upload_status_file(const char* name, int& status);
