/*
 * Checks the proxy settings by parsing short XML texts and comparing written text in full. Two
 * helpers carry the set-up: one positions a reader and runs either plain parse or parse_config,
 * the other collects the output in memory. The tests separate what plain parse stores from what
 * parse_config derives, and the port default of clear from that of parse. The last one writes a
 * full record and reads it back, including the fields that do not survive the trip.
 */
#include "records/proxy_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/text/error_codes.h"
#include "lib/text/mfile.h"
#include "lib/text/text_stream.h"
#include "lib/xml/xml_test_util.h"

namespace {

// Parses the text, whose first item is the proxy_info start tag.
int parse(const std::string& xml, PROXY_INFO& pi, bool config = false) {
    // start() has to come before either parse, which expects the opening tag to be consumed
    // already.
    XML_INPUT in(xml);
    EXPECT_TRUE(in.start());
    return config ? pi.parse_config(in.reader) : pi.parse(in.reader);
}

std::string written(const PROXY_INFO& pi) {
    MFILE mf;
    TEXT_STREAM out;
    out.init_mfile(mf);
    EXPECT_EQ(pi.write(out), 0);
    // Built from pointer and length, so the string is a copy that outlives the local buffer and
    // does not depend on a terminator.
    return std::string(mf.buf, mf.len);
}

TEST(ProxyInfo, ServerNameAloneMakesItPresentWithPortZero) {
    const char xml[] = "<proxy_info><http_server_name>p</http_server_name></proxy_info>";
    PROXY_INFO pi;
    ASSERT_EQ(parse(xml, pi), 0);
    EXPECT_TRUE(pi.present);
    EXPECT_STREQ(pi.http_server_name, "p");
    // Plain parse leaves the use flags to their own elements; naming a server sets only present.
    EXPECT_FALSE(pi.use_http_proxy);
    // No port was given, so the 0 from parse shows here instead of the 80 the constructor set.
    EXPECT_EQ(pi.http_server_port, 0);
    EXPECT_EQ(pi.socks_server_port, 0);

    // The same text through parse_config: the HTTP server name turns on its own flag, while the
    // SOCKS and authentication flags stay off because their names are empty.
    PROXY_INFO config;
    ASSERT_EQ(parse(xml, config, true), 0);
    EXPECT_TRUE(config.use_http_proxy);
    EXPECT_FALSE(config.use_socks_proxy);
    EXPECT_FALSE(config.use_http_auth);
}

TEST(ProxyInfo, PresentOnlyWhenAServerIsNamed) {
    // The second case has content but no server, the third shows that SOCKS alone is enough, and
    // the last that an empty name element is the same as none.
    struct {
        const char* xml;
        bool present;
    } cases[] = {
        {"<proxy_info></proxy_info>", false},
        {"<proxy_info><use_http_proxy/><no_proxy>x</no_proxy></proxy_info>", false},
        {"<proxy_info><socks_server_name>s</socks_server_name></proxy_info>", true},
        {"<proxy_info><http_server_name></http_server_name></proxy_info>", false},
    };
    for (const auto& c : cases) {
        // A fresh record for each case, so no result carries over; the streamed XML tells which
        // case failed.
        PROXY_INFO pi;
        ASSERT_EQ(parse(c.xml, pi), 0) << c.xml;
        EXPECT_EQ(pi.present, c.present) << c.xml;
    }
}

TEST(ProxyInfo, ParseStartsFromZeroAndConfigKeepsSetFlags) {
    PROXY_INFO pi;
    // Left-over values that the parse must wipe: the input names no HTTP server, so "stale" would
    // otherwise survive and turn on use_http_proxy.
    strcpy(pi.http_server_name, "stale");
    pi.use_http_auth = true;
    ASSERT_EQ(parse("<proxy_info>\n"
                    "   <use_socks_proxy/>\n"
                    "   <use_http_auth>0</use_http_auth>\n"
                    "   <socks_server_port>1080</socks_server_port>\n"
                    "   <http_user_name>u</http_user_name>\n"
                    "   <unknown>1</unknown>\n"
                    "</proxy_info>",
                    pi, true),
              0);
    EXPECT_STREQ(pi.http_server_name, "");
    EXPECT_FALSE(pi.use_http_proxy);
    EXPECT_TRUE(pi.use_socks_proxy);  // set, though no server is named
    EXPECT_TRUE(pi.use_http_auth);    // derived from the user name
    EXPECT_EQ(pi.socks_server_port, 1080);
    // A SOCKS flag and a port without a server name do not make a proxy present.
    EXPECT_FALSE(pi.present);
}

// The text stops inside no_proxy, after a complete name and port. Both are kept although the call
// fails, so a caller has to look at the result before using the record.
TEST(ProxyInfo, InputEndingEarlyFailsAndKeepsWhatWasRead) {
    PROXY_INFO pi;
    EXPECT_EQ(parse("<proxy_info><http_server_name>h</http_server_name><http_server_port>8080"
                    "</http_server_port><no_proxy>",
                    pi, true),
              ERR_XML_PARSE);
    EXPECT_STREQ(pi.http_server_name, "h");
    EXPECT_EQ(pi.http_server_port, 8080);
    EXPECT_FALSE(pi.use_http_proxy);  // parse_config derives only after success
}

TEST(ProxyInfo, WriteAfterClear) {
    PROXY_INFO pi;
    // Set so that clear has something to undo: without it the output would show a
    // <use_http_proxy/> line and the three autodetect lines.
    pi.use_http_proxy = true;
    strcpy(pi.autodetect_server_name, "auto");
    pi.clear();
    // The ports print as 80 because no parse took place; the same empty record after a parse would
    // print 0.
    EXPECT_EQ(written(pi),
              "<proxy_info>\n"
              "    <socks_server_name></socks_server_name>\n"
              "    <socks_server_port>80</socks_server_port>\n"
              "    <http_server_name></http_server_name>\n"
              "    <http_server_port>80</http_server_port>\n"
              "    <socks5_user_name></socks5_user_name>\n"
              "    <socks5_user_passwd></socks5_user_passwd>\n"
              "    <http_user_name></http_user_name>\n"
              "    <http_user_passwd></http_user_passwd>\n"
              "    <no_proxy></no_proxy>\n"
              "</proxy_info>\n");
}

TEST(ProxyInfo, WritesFlagsEscapedNamesAndAutodetect) {
    PROXY_INFO pi;
    pi.use_http_proxy = true;
    pi.use_socks_proxy = true;
    pi.use_http_auth = true;
    strcpy(pi.socks_server_name, "socks.example");
    pi.socks_server_port = 1080;
    strcpy(pi.http_server_name, "http.example");
    pi.http_server_port = 3128;
    // The four escaped fields carry different special characters, so swapped arguments in write
    // would show in the text.
    strcpy(pi.socks5_user_name, "s&u");
    strcpy(pi.socks5_user_passwd, "p<w");
    strcpy(pi.http_user_name, "a&b");
    // The double quote is expected unchanged in the output, unlike & and <.
    strcpy(pi.http_user_passwd, "x\"y");
    strcpy(pi.no_proxy, "localhost,.example");
    pi.autodetect_protocol = 1;
    strcpy(pi.autodetect_server_name, "wpad.example");
    pi.autodetect_port = 8080;
    std::string text = written(pi);
    EXPECT_EQ(text,
              "<proxy_info>\n"
              "    <use_http_proxy/>\n"
              "    <use_socks_proxy/>\n"
              "    <use_http_auth/>\n"
              "    <socks_server_name>socks.example</socks_server_name>\n"
              "    <socks_server_port>1080</socks_server_port>\n"
              "    <http_server_name>http.example</http_server_name>\n"
              "    <http_server_port>3128</http_server_port>\n"
              "    <socks5_user_name>s&amp;u</socks5_user_name>\n"
              "    <socks5_user_passwd>p&lt;w</socks5_user_passwd>\n"
              "    <http_user_name>a&amp;b</http_user_name>\n"
              "    <http_user_passwd>x\"y</http_user_passwd>\n"
              "    <no_proxy>localhost,.example</no_proxy>\n"
              "    <autodetect_protocol>1</autodetect_protocol>\n"
              "    <autodetect_server_name>wpad.example</autodetect_server_name>\n"
              "    <autodetect_port>8080</autodetect_port>\n"
              "</proxy_info>\n");

    // Reading the text back shows that the escapes are undone: s&amp;u returns as s&u.
    PROXY_INFO back;
    ASSERT_EQ(parse(text, back), 0);
    EXPECT_TRUE(back.present);
    EXPECT_TRUE(back.use_http_proxy);
    EXPECT_TRUE(back.use_socks_proxy);
    EXPECT_TRUE(back.use_http_auth);
    EXPECT_STREQ(back.socks_server_name, pi.socks_server_name);
    EXPECT_EQ(back.socks_server_port, pi.socks_server_port);
    EXPECT_STREQ(back.http_server_name, pi.http_server_name);
    EXPECT_EQ(back.http_server_port, pi.http_server_port);
    EXPECT_STREQ(back.socks5_user_name, "s&u");
    EXPECT_STREQ(back.socks5_user_passwd, "p<w");
    EXPECT_STREQ(back.http_user_name, "a&b");
    EXPECT_STREQ(back.http_user_passwd, "x\"y");
    EXPECT_STREQ(back.no_proxy, pi.no_proxy);
    // Written only: not read back.
    EXPECT_STREQ(back.autodetect_server_name, "");
    // 0 and not 80, because parse resets this port although it does not read the element.
    EXPECT_EQ(back.autodetect_port, 0);
}

}  // namespace
