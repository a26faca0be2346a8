// Listing directories and adding up their sizes. All are thread-safe; one
// directory handle or DIR_LISTER must not be shared between threads.
#pragma once

#include <dirent.h>

#include <string>

// opendir; null on failure.
DIR* open_dir(const char* path);

// The next entry other than "." and ".." (hidden names included). When name is
// not null its name is copied there, at most len - 1 characters. 0, or -143
// (ERR_READDIR) at the end of the listing.
int next_dir_entry(char* name, DIR* dir, int len);

// closedir unless dir is null.
void close_dir(DIR* dir);

// True when the directory cannot be opened or has no entry but "." and "..".
bool dir_is_empty(const char* path);

// One open listing of a directory, closed by the destructor. Names that begin
// with '.' are never returned, so hidden files are skipped too.
struct DIR_LISTER {
    DIR* dir;

    explicit DIR_LISTER(const std::string& path);
    ~DIR_LISTER();
    DIR_LISTER(const DIR_LISTER&) = delete;
    DIR_LISTER& operator=(const DIR_LISTER&) = delete;

    // false at the end, or when the directory could not be opened.
    bool next_entry(std::string& name);
};

// size = the sizes of the regular files in path, and with recursive those in
// its real subdirectories (a subdirectory that cannot be listed adds nothing).
// Symbolic links are neither followed nor counted. 0, or -111 (ERR_OPENDIR)
// when path cannot be listed.
int dir_total_size(const char* path, double& size, bool recursive);
