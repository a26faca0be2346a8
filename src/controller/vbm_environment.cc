#include "controller/vbm_environment.h"

#include <locale.h>

#include <cstring>

extern char** environ;

namespace {

bool locale_variable(const char* entry) {
    // LC_ALL would override LANG and LC_* anyway; LANGUAGE is read before
    // all of them by gettext-style catalogues. VirtualBox's service has been
    // seen to keep the LANG it first met, so LANG is set as well.
    return strncmp(entry, "LANG=", 5) == 0 || strncmp(entry, "LANGUAGE=", 9) == 0 ||
           strncmp(entry, "LC_", 3) == 0;
}

}  // namespace

const char* vbm_locale() {
    static const char* const chosen = [] {
        // Plain C is no choice: 7.0.x printed no system properties at all
        // under it, and its ASCII codeset garbles non-ASCII names.
        static const char* const candidates[] = {"C.UTF-8", "C.utf8", "en_US.UTF-8", "en_US.utf8"};
        for (const char* name : candidates) {
            locale_t loaded = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
            if (loaded) {
                freelocale(loaded);
                return name;
            }
        }
        return candidates[0];
    }();
    return chosen;
}

std::vector<std::string> vbm_environment_entries(char* const* entries, const char* locale) {
    std::vector<std::string> result;
    for (char* const* e = entries; e && *e; ++e) {
        if (!locale_variable(*e)) result.push_back(*e);
    }
    result.push_back(std::string("LC_ALL=") + locale);
    result.push_back(std::string("LANG=") + locale);
    return result;
}

char* const* vbm_child_environ() {
    // Rebuilt at every run: the wrapper sets VBOX_USER_HOME after its start.
    thread_local std::vector<std::string> entries;
    thread_local std::vector<char*> pointers;
    entries = vbm_environment_entries(environ, vbm_locale());
    pointers.clear();
    for (std::string& e : entries) pointers.push_back(&e[0]);
    pointers.push_back(nullptr);
    return pointers.data();
}
