/*
 * Finds the path behind a job's logical file name and the directory name for a project URL; the
 * string form of resolve_file_name wraps the char form.
 */
#include "runtime/logical_names.h"

#include <cstdio>

#include "lib/fs/file_info.h"
#include "lib/fs/file_io.h"
#include "lib/text/error_codes.h"
#include "lib/text/strings.h"
#include "lib/util/url.h"
#include "lib/xml/xml_find.h"

int resolve_file_name(const char* logical, char* physical, int size) {
    if (!logical) return ERR_NULL;
    if (size <= 0) return 0;
    // The default answer, kept by each later return that finds no link text.
    strlcpy(physical, logical, size);
    // Tested before the open, which would follow the link and read the target's first line.
    if (is_symlink(logical)) return 0;

    FILE* f = fopen_retry(logical, "r");
    if (!f) return 0;
    char line[512];
    char* got = fgets(line, sizeof(line), f);
    fclose(f);
    if (got && strstr(line, "<soft_link>")) {
        find_element_text(line, "<soft_link>", physical, size);
    }
    return 0;
}

int resolve_file_name(const char* logical, std::string& physical) {
    char buf[1024];
    int retval = resolve_file_name(logical, buf, sizeof(buf));
    if (retval) return retval;
    physical = buf;
    return 0;
}

void project_dir_name(const char* url, char* buffer, int size) {
    if (size <= 0) return;
    std::string escaped(strlen(url) + 1, '\0');
    url_to_dir_name(url, &escaped[0]);
    snprintf(buffer, size, "%s/%s", "projects", escaped.c_str());
}
