/*
 * Finds the text of a code in a fixed order: zero, the HTTP statuses, the table rows, and last a
 * formatted number.
 */
#include "lib/text/error_text.h"

#include <cstdio>

#include "lib/text/error_table.h"

namespace {

// Null tells error_text to go on searching, so a status not listed here, such as 405, can still
// end as "Error 405".
const char* http_status_text(int code) {
    switch (code) {
        case 404:
            return "HTTP file not found";
        case 407:
            return "HTTP proxy authentication failure";
        case 416:
            return "HTTP range request error";
        case 417:
            return "HTTP expectation failed";
        case 500:
            return "HTTP internal server error";
        case 501:
            return "HTTP not implemented";
        case 502:
            return "HTTP bad gateway";
        case 503:
            return "HTTP service unavailable";
        case 504:
            return "HTTP gateway timeout";
        default:
            return nullptr;
    }
}

}  // namespace

const char* error_text(int code) {
    if (code == 0) return "Success";
    if (const char* http = http_status_text(code)) return http;
    for (const ERROR_TEXT_ROW& row : error_text_rows) {
        if (row.code == code) return row.text;
    }
    // Must outlive the call, since its address is returned. The longest text, "Error -2147483648",
    // takes 18 bytes with its NUL.
    thread_local char buf[32];
    snprintf(buf, sizeof(buf), "Error %d", code);
    return buf;
}
