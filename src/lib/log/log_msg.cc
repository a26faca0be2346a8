#include "lib/log/log_msg.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

int log_msg(const char* format, ...) {
    if (!format) return 0;
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char stamp[256];
    strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
    fprintf(stderr, "%s (%d): ", stamp, (int)getpid());
    va_list args;
    va_start(args, format);
    int n = vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    return n;
}
