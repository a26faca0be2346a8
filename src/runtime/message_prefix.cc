/*
 * Builds the prefix step by step from clock, local time and text, and stops at the first failing
 * call with its name in buf.
 */
#include "runtime/message_prefix.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "lib/text/strings.h"

char* runtime_message_prefix(char* buf, int size) {
    if (!buf || size <= 0) return buf;
    time_t now = time(nullptr);
    if (now == (time_t)-1) {
        strlcpy(buf, "time() failed", size);
        return buf;
    }
    struct tm local;
    // Fills a struct on this stack, where localtime would share a static one between threads.
    if (!localtime_r(&now, &local)) {
        strlcpy(buf, "localtime() failed", size);
        return buf;
    }
    char time_text[256];
    if (!strftime(time_text, sizeof(time_text), "%H:%M:%S", &local)) {
        strlcpy(buf, "strftime() failed", size);
        return buf;
    }
    if (snprintf(buf, size, "%s (%d):", time_text, (int)getpid()) < 0) {
        strlcpy(buf, "sprintf() failed", size);
        return buf;
    }
    buf[size - 1] = 0;
    return buf;
}
