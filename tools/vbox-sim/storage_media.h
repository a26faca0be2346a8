// What the storage and media commands share: their error blocks and the
// forms a medium may be named by.
#pragma once

#include <cstdint>
#include <string>

namespace storage {

extern const char* const kDiskFile;
extern const char* const kOpenCall;

// A COM error block with the given Details and Context.
int com_error(uint32_t code, const std::string& message, const char* component,
              const char* interface, const char* call, int line, const char* file,
              bool callee = true);
std::string lower(std::string s);
// 8-4-4-4-12 hex digits, with or without braces.
bool uuid_form(const std::string& s);
// A medium named by a path that is no file (VBOX_E_FILE_ERROR).
int file_not_found(const std::string& path);
int wrong_type(const std::string& path, const char* call, const char* file);

}  // namespace storage
