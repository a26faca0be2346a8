// Logical file names: the client may give a job a file under a logical name
// that is the file itself, a symbolic link to it, or a link file whose first
// line is <soft_link>physical path</soft_link>.
#pragma once

#include <string>

// The physical path of a logical name, cut to size. 0, or -116 when logical
// is null. A name that cannot be opened resolves to itself.
int resolve_file_name(const char* logical, char* physical, int size);
int resolve_file_name(const char* logical, std::string& physical);

// "projects/<the project URL escaped as a directory name>", cut to size.
void project_dir_name(const char* url, char* buffer, int size);
