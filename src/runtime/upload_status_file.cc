/*
 * Turns the client's answer file for an upload into a status number. The reader opens the file,
 * takes one line and hands it to the parser, whose null check also covers an empty file, where
 * fgets returns null. Both return 0 or an error code and leave status alone on failure.
 */
#include "runtime/upload_status_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/fs/file_io.h"
#include "lib/text/error_codes.h"
#include "runtime/message_prefix.h"

int parse_upload_status_line(const char* line, int& status) {
    if (!line) return ERR_XML_PARSE;
    const char* tag = strstr(line, "<status>");
    if (!tag) return ERR_XML_PARSE;
    const char* digits = tag + strlen("<status>");
    char* end = nullptr;
    // strtol reports overflow through errno, and a stale ERANGE from an earlier call would reject
    // a good number.
    errno = 0;
    long value = strtol(digits, &end, 10);
    if (end == digits || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        return ERR_XML_PARSE;
    }
    status = (int)value;
    return 0;
}

int read_upload_status_file(const char* name, int& status) {
    char prefix[256];
    FILE* f = fopen_retry(name, "r");
    if (!f) {
        fprintf(stderr, "%s handle_file_upload_status: can't open %s\n",
                runtime_message_prefix(prefix, sizeof(prefix)), name);
        return ERR_FOPEN;
    }
    char line[UPLOAD_STATUS_LINE_SIZE];
    const char* got = fgets(line, sizeof(line), f);
    fclose(f);
    if (parse_upload_status_line(got, status)) {
        fprintf(stderr, "%s handle_upload_file_status: can't parse %s\n",
                runtime_message_prefix(prefix, sizeof(prefix)), name);
        return ERR_XML_PARSE;
    }
    return 0;
}
