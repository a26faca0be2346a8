// The environment VBoxManage runs with: the wrapper's own, with one locale
// for every text. From 7.0 VBoxManage translates its output by the
// process locale, and the wrapper reads that output by its English labels.
#pragma once

#include <string>
#include <vector>

// The locale given to VBoxManage: untranslated messages with UTF-8 text, so
// that a name with non-ASCII characters reaches VirtualBox intact. The first
// of C.UTF-8, C.utf8, en_US.UTF-8 and en_US.utf8 that this host's C library
// can load, else C.UTF-8: a host without any of them falls back to the
// untranslated C locale whatever the name.
const char* vbm_locale();

// entries (NAME=value) with every locale variable taken out (LANG,
// LANGUAGE, LC_ALL, LC_*) and LC_ALL and LANG set to locale; everything
// else kept, in order.
std::vector<std::string> vbm_environment_entries(char* const* entries, const char* locale);

// The environment for the next VBoxManage run, built from the current one:
// valid until this thread's next call.
char* const* vbm_child_environ();
