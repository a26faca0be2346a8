/*
 * Checks the environment built for VBoxManage at three levels: the filtering of a given entry
 * list, the choice of locale against what this host can load, and the result built from the live
 * process environment. The last test changes that environment, so it puts LANG back and removes
 * its own variable at the end.
 */
#include "controller/vbm_environment.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using ENTRIES = std::vector<std::string>;

// Taking the list by value gives writable strings to point into; they outlive the call, and the
// result holds copies. The closing null ends the list as it does in environ.
ENTRIES entries_for(ENTRIES given, const char* locale) {
    std::vector<char*> pointers;
    for (std::string& e : given) pointers.push_back(&e[0]);
    pointers.push_back(nullptr);
    return vbm_environment_entries(pointers.data(), locale);
}

TEST(VbmEnvironmentTest, OneLocaleForEveryTextTheRestKept) {
    // "LANGX=kept" stays because LANG is matched together with its "=". The two new entries come
    // last, after the kept ones in their old order.
    EXPECT_EQ(entries_for({"PATH=/sim:/usr/bin", "LANG=ru_RU.UTF-8", "VBOX_USER_HOME=/h/vbox",
                           "LC_MESSAGES=ru_RU.UTF-8", "LANGUAGE=ru:en", "LC_ALL=C",
                           "LC_CTYPE=ru_RU.KOI8-R", "USER=volunteer", "LANGX=kept", "HOME=/h/ä"},
                          "C.UTF-8"),
              (ENTRIES{"PATH=/sim:/usr/bin", "VBOX_USER_HOME=/h/vbox", "USER=volunteer",
                       "LANGX=kept", "HOME=/h/ä", "LC_ALL=C.UTF-8", "LANG=C.UTF-8"}));
    EXPECT_EQ(entries_for({}, "en_US.UTF-8"), (ENTRIES{"LC_ALL=en_US.UTF-8", "LANG=en_US.UTF-8"}));
}

bool loadable(const char* name) {
    locale_t loaded = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
    if (loaded) freelocale(loaded);
    return loaded != static_cast<locale_t>(0);
}

TEST(VbmEnvironmentTest, LocaleIsAUtf8OneThisHostHas) {
    std::string locale = vbm_locale();
    EXPECT_TRUE(locale.find("UTF-8") != std::string::npos ||
                locale.find("utf8") != std::string::npos)
        << locale;
    bool any = false;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", "en_US.utf8"}) {
        any = any || loadable(name);
    }
    // A host with none of them gets the first name all the same.
    EXPECT_EQ(loadable(locale.c_str()), any) << locale;
}

TEST(VbmEnvironmentTest, ChildEnvironmentFollowsTheCurrentOne) {
    setenv("VBM_ENVIRONMENT_TEST", "first", 1);
    const char* lang = getenv("LANG");
    // Copied because the setenv below may invalidate the pointer from getenv; afterwards lang only
    // tells whether the variable was set.
    std::string saved_lang = lang ? lang : "";
    setenv("LANG", "ru_RU.UTF-8", 1);
    ENTRIES seen;
    for (char* const* e = vbm_child_environ(); *e; ++e) seen.push_back(*e);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "VBM_ENVIRONMENT_TEST=first"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::string("LANG=") + vbm_locale()), seen.end());
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "LANG=ru_RU.UTF-8"), seen.end());
    // A second value shows that the list is rebuilt at each call, not kept from the first.
    setenv("VBM_ENVIRONMENT_TEST", "second", 1);
    seen.clear();
    for (char* const* e = vbm_child_environ(); *e; ++e) seen.push_back(*e);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "VBM_ENVIRONMENT_TEST=second"), seen.end());
    unsetenv("VBM_ENVIRONMENT_TEST");
    // An unset LANG is removed again, since an empty one would not be the same state.
    if (lang) {
        setenv("LANG", saved_lang.c_str(), 1);
    } else {
        unsetenv("LANG");
    }
}

}  // namespace
