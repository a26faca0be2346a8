#include "lib/util/url.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Url, DirAndFileNames) {
    const struct {
        const char* url;
        const char* dir;
        const char* file;
    } cases[] = {
        {"http://a.b/proj/", "a.b_proj", "a.b_proj_"},
        {"https://www.example.org/my-project/", "www.example.org_my-project",
         "www.example.org_my-project_"},
        {"a.b/c", "a.b_c", "a.b_c"},
        {"http://host:8080/x_y/?q=1&r", "host_8080_x_y__q_1_r", "host_8080_x_y__q_1_r"},
        {"x://a://b", "a___b", "a___b"},       // only the first "://" is dropped
        {"http://h/p__", "h_p_", "h_p__"},     // only one final '_' goes
        {"http://h\xc3\xa9/", "h__", "h___"},  // bytes above 127 are not letters
        {"http://", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        char out[64];
        memset(out, 'Z', sizeof(out));
        url_to_dir_name(c.url, out);
        EXPECT_STREQ(out, c.dir) << c.url;
        memset(out, 'Z', sizeof(out));
        url_to_file_name(c.url, out);
        EXPECT_STREQ(out, c.file) << c.url;
    }
}

TEST(Url, IsHttps) {
    EXPECT_TRUE(is_https("https://a.b/"));
    EXPECT_TRUE(is_https("https://"));
    EXPECT_FALSE(is_https("http://a.b/"));
    EXPECT_FALSE(is_https("HTTPS://a.b/"));
    EXPECT_FALSE(is_https("https:/"));
    EXPECT_FALSE(is_https(""));
}

TEST(Url, ValidMasterUrl) {
    const struct {
        const char* url;
        bool valid;
    } cases[] = {
        {"http://a.b/", true},   {"https://project.example.org/proj/", true},
        {"http://a.b/c", false},  // no final '/'
        {"ftp://a.b/", false},   {"a.b/", false},
        {"http://.b/", false},    // '.' first after the scheme
        {"http://ab/", false},    // no '.'
        {"http://a./", false},    // '/' right after the '.'
        {"http://a.b", false},    // no '/' after the '.'
        {"http://a/b.c/", true},  // the '.' may come after a '/'
        {"http://", false},      {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_master_url(c.url), c.valid) << c.url;
}

TEST(Url, Canonicalize) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://a.b/proj/", "http://a.b/proj/"},
        {"http://a.b/proj", "http://a.b/proj/"},
        {"https://a.b//proj///x", "https://a.b/proj/x/"},
        {"a.b/proj", "http://a.b/proj/"},
        {"HTTPS://a.b/", "https://a.b/"},  // only the scheme's length counts
        {"socks://a.b/", "https://a.b/"},
        {"ftp://a.b/", "http://a.b/"},
        {"", "http:///"},
    };
    for (const auto& c : cases) {
        char buf[256];
        strcpy(buf, c.in);
        canonicalize_url(buf, sizeof(buf));
        EXPECT_STREQ(buf, c.out) << c.in;
        std::string s = c.in;
        canonicalize_url(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(Url, CanonicalizeCutsToTheBuffer) {
    char buf[12] = "a.b/proj/x";
    canonicalize_url(buf, sizeof(buf));
    EXPECT_STREQ(buf, "http://a.b/");

    // From 1022 characters on no '/' is added.
    const std::string long_path = "h.b/" + std::string(1018, 'x');
    char big[2048];
    strcpy(big, long_path.c_str());
    canonicalize_url(big, sizeof(big));
    EXPECT_EQ(std::string(big), "http://" + long_path);
    strcpy(big, long_path.substr(1).c_str());
    canonicalize_url(big, sizeof(big));
    EXPECT_EQ(std::string(big), "http://" + long_path.substr(1) + "/");
}

TEST(Url, Escape) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a b", "a%20b"}, {"\xe9", "%E9"}, {"AZaz09", "AZaz09"}, {"-._~/?", "%2D%2E%5F%7E%2F%3F"},
        {"", ""},
    };
    for (const auto& c : cases) {
        char out[64];
        url_escape(c.in, out, sizeof(out));
        EXPECT_STREQ(out, c.out) << c.in;
        std::string s = c.in;
        url_escape(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(Url, EscapeStopsBeforeTheBufferEnds) {
    // The output never grows past len - 3 characters, and an escape is
    // never split.
    const struct {
        const char* in;
        int len;
        const char* out;
    } cases[] = {
        {"abcdefgh", 8, "abcde"}, {"abcd efgh", 8, "abcd"}, {"ab cdefgh", 8, "ab%20"},
        {"abc", 3, ""},           {"abc", 1, ""},
    };
    for (const auto& c : cases) {
        char out[16];
        memset(out, 'Z', sizeof(out));
        url_escape(c.in, out, c.len);
        EXPECT_STREQ(out, c.out) << c.in << " in " << c.len;
        EXPECT_EQ(out[c.len], 'Z') << "wrote past the buffer";
    }
}

TEST(Url, Unescape) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a%20b", "a b"},
        {"%E9%e9", "\xe9\xe9"},
        {"%41%4a%4A", "AJJ"},
        {"100%", "100%"},  // '%' at the end
        {"%4", "%4"},      // one digit only, at the end
        {"%G1x", "%G1x"},
        {"%4G", "%4G"},
        {"%%41", "%A"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& c : cases) {
        char buf[64];
        strcpy(buf, c.in);
        url_unescape(buf, sizeof(buf));
        EXPECT_STREQ(buf, c.out) << c.in;
        std::string s = c.in;
        url_unescape(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(Url, UnescapeProducesAtMostLenBytes) {
    char buf[16] = "a%20bcdef";
    url_unescape(buf, 4);
    EXPECT_STREQ(buf, "a b");
}

TEST(Url, EscapeAndUnescapeRoundTrip) {
    std::string all;
    for (int c = 1; c < 256; c++) all += static_cast<char>(c);
    std::string s = all;
    url_escape(s);
    url_unescape(s);
    EXPECT_EQ(s, all);
}

TEST(Url, Parse) {
    const struct {
        const char* url;
        int protocol;
        const char* user;
        const char* passwd;
        const char* host;
        int port;
        const char* file;
    } cases[] = {
        {"socks://joe:secret@proxy.example:1080/x", 3, "joe", "secret", "proxy.example", 1080, "x"},
        {"https://a.b/c/d", 2, "", "", "a.b", 443, "c/d"},
        {"http://a.b/c", 1, "", "", "a.b", 80, "c"},
        {"socks://a.b", 3, "", "", "a.b", 80, ""},
        {"a.b:8080", 0, "", "", "a.b", 8080, ""},
        {"https://u@h:99/", 2, "u", "", "h", 99, ""},
        {"http://u:p:q@h/f:1", 1, "u", "p:q", "h", 80, "f:1"},  // first ':' splits
        {"ftp://h/f", 0, "", "", "ftp", 0, "/h/f"},             // "ftp:" ends in an empty port
        {"", 0, "", "", "", 80, ""},
    };
    for (const auto& c : cases) {
        PARSED_URL u;
        memset(&u, 'Z', sizeof(u));
        parse_url(c.url, u);
        EXPECT_EQ(u.protocol, c.protocol) << c.url;
        EXPECT_STREQ(u.user, c.user) << c.url;
        EXPECT_STREQ(u.passwd, c.passwd) << c.url;
        EXPECT_STREQ(u.host, c.host) << c.url;
        EXPECT_EQ(u.port, c.port) << c.url;
        EXPECT_STREQ(u.file, c.file) << c.url;
    }
}

TEST(Url, ParseCutsLongUrls) {
    const std::string host(400, 'h');
    PARSED_URL u;
    parse_url(("http://" + host + "/f").c_str(), u);
    EXPECT_EQ(std::string(u.host), host.substr(0, 255));
    EXPECT_STREQ(u.file, "");
}

}  // namespace
