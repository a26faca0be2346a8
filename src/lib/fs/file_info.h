// Existence and type tests and file sizes. All are thread-safe.
#pragma once

// stat succeeds (symbolic links followed).
bool file_exists(const char* path);
// lstat succeeds: true for a dangling symbolic link too.
bool path_exists_nofollow(const char* path);

// A regular file after following links / the path itself is one.
bool is_regular_file(const char* path);
bool is_regular_file_nofollow(const char* path);

// The path itself is a directory: a symbolic link to a directory is not.
bool is_dir(const char* path);
// A directory after following links.
bool is_dir_follow(const char* path);

bool is_symlink(const char* path);

// The stat size (links followed). -161 (ERR_NOT_FOUND) when stat fails;
// size is then left alone.
int get_file_size(const char* path, double& size);
