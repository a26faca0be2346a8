// Crash-safe replacement of a small file: the new text goes to a temporary
// file beside the old one, is flushed to the disk, and is renamed over the
// old name in one step. A reader, or a wrapper started after a crash or a
// power cut, sees either the complete old file or the complete new one,
// never an empty or half-written one.
#pragma once

#include <cstddef>
#include <string>

// The temporary name replace_file writes under: path followed by ".tmp".
// A file left there by a writer that was killed is overwritten by the next
// write and never read.
std::string atomic_temp_name(const char* path);

// Writes len bytes of data to atomic_temp_name(path) (created fresh, mode
// 0666 less the umask, close-on-exec), checks every write, fsyncs and closes
// it, renames it to path and then fsyncs the directory (best effort: a
// directory that refuses fsync does not fail the call). 0; on failure the
// temporary file is removed, path is left as it was, and the result is
// -108 (ERR_FOPEN) when the temporary file cannot be created, -103
// (ERR_WRITE), -217 (ERR_FSYNC), -106 (ERR_IO, the close failed) or -109
// (ERR_RENAME). errno tells the cause. Thread-safe, but two writers of the
// same path at the same time share the temporary name; callers serialise.
int replace_file(const char* path, const char* data, size_t len);
