/*
 * Checks the lookup order of error_text from outside: table texts, HTTP statuses, then the
 * numbered fallback. One test counts the texts over a whole range of codes, so a row lost from the
 * table shows up even if no test names it. The last test covers the buffer behind the fallback.
 */
#include "lib/text/error_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

TEST(ErrorText, KnownCodes) {
    struct Case {
        int code;
        const char* want;
    } cases[] = {
        {0, "Success"},
        {ERR_SELECT, "select() failed"},
        {ERR_FOPEN, "fopen() failed"},
        {ERR_XML_PARSE, "unexpected XML tag or syntax"},
        {ERR_BUFFER_OVERFLOW, "buffer overflow"},
        {ERR_GETS, "gets()/fgets() failedj"},
        {ERR_SCANF, "scanf()/fscanf() failed"},
        {ERR_READDIR, "readdir() failed"},
        {ERR_TIMER_INIT, "timer init"},
        {ERR_INVALID_PARAM, "invalid parameter"},
        {ERR_ATTACH_FAIL_INIT, "Couldn't start master page download"},
        {ERR_FFLUSH, "fflush() failed"},
        {ERR_FSYNC, "fsync() failed"},
        {ERR_BAD_FILENAME, "file name is empty or has '..'"},
        {ERR_PROC_PARSE, "a /proc entry was not parsed correctly"},
        {ERR_PIPE, "pipe() failed"},
        {ERR_NEED_HTTPS, "HTTPS needed"},
    };
    for (const Case& c : cases) EXPECT_STREQ(error_text(c.code), c.want) << c.code;
}

TEST(ErrorText, HttpStatuses) {
    struct Case {
        int code;
        const char* want;
    } cases[] = {
        {404, "HTTP file not found"},        {407, "HTTP proxy authentication failure"},
        {416, "HTTP range request error"},   {417, "HTTP expectation failed"},
        {500, "HTTP internal server error"}, {501, "HTTP not implemented"},
        {502, "HTTP bad gateway"},           {503, "HTTP service unavailable"},
        {504, "HTTP gateway timeout"},
    };
    for (const Case& c : cases) EXPECT_STREQ(error_text(c.code), c.want) << c.code;
}

TEST(ErrorText, CodesWithoutTextGiveNumber) {
    // Besides table gaps this holds -99 and -239, just outside the range counted below, the
    // statuses 200 and 405, and the smallest int, written as a subtraction because 2147483648 does
    // not fit an int.
    const int codes[] = {-141, -142, -177, -188, -207, -214, -215, -219, -220, -221,           -228,
                         -233, -234, -236, -1,   -99,  -239, 1,    200,  405,  -2147483647 - 1};
    for (int code : codes) {
        // Copied into a string at once, as the next fallback call in this thread overwrites the
        // buffer.
        EXPECT_EQ(std::string(error_text(code)), "Error " + std::to_string(code));
    }
}

// The range holds 139 codes; the 14 from -141 to -236 listed in the previous test have no text,
// which leaves 125. Adding or removing a table row in this range means changing the count and
// perhaps that list.
TEST(ErrorText, TableHoldsAllTextsOfTheRange) {
    int with_text = 0;
    for (int code = -238; code <= -100; code++) {
        // Six characters include the blank, so a table text beginning with "Error " would be
        // counted as missing.
        if (strncmp(error_text(code), "Error ", 6) != 0) with_text++;
    }
    EXPECT_EQ(with_text, 125);
}

TEST(ErrorText, FallbackBufferIsPerThread) {
    const char* mine = error_text(-1);
    std::string theirs;
    // The lambda copies the text because the thread's own buffer ends with the thread.
    std::thread t([&theirs] { theirs = error_text(-2); });
    t.join();
    // Read only after the other thread has formatted its number; a shared buffer would hold "Error
    // -2" here.
    EXPECT_STREQ(mine, "Error -1");
    EXPECT_EQ(theirs, "Error -2");
}
