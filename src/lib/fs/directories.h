// Making, removing and emptying directories, and absolute paths. All are
// thread-safe (the process umask is never touched).
#pragma once

// 0 when path is already a directory (a symbolic link to one is not);
// otherwise mkdir with mode 0771 whatever the umask. -192 (ERR_MKDIR) when
// mkdir fails, e.g. on an existing file or symbolic link.
int make_dir(const char* path);

// Makes the directories named by the leading components of rel below base;
// the last component is a file name and is not made: base "/slot" and rel
// "a/b/c.txt" make /slot/a and /slot/a/b. -118 (ERR_BUFFER_OVERFLOW) when the
// two lengths add up to 4096 or more; the first error of make_dir; else 0.
int make_dir_path(const char* base, const char* rel);

// One rmdir: 0, or -227 (ERR_RMDIR).
int remove_dir(const char* path);

// Deletes everything below path, leaving path itself; 0 when path cannot be
// opened. Only real directories are descended into: a symbolic link is deleted
// itself, so nothing outside path is ever touched. The first error of
// delete_file (-110), or -118 for a name whose path exceeds 4096 bytes.
int empty_dir(const char* path);

// out (4096 bytes) = the working directory, followed by '/' and rel when rel is
// not empty; cut at 4096 bytes. Empty when the working directory is unknown.
void absolute_path(const char* rel, char* out);
