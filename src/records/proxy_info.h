// The volunteer's HTTP and SOCKS proxy settings, carried in the init data
// (element proxy_info).
#pragma once

struct TEXT_STREAM;
struct XML_READER;

struct PROXY_INFO {
    bool present;  // a proxy server is named (HTTP or SOCKS)
    bool use_http_proxy;
    bool use_http_auth;
    char http_server_name[256];
    int http_server_port;
    char http_user_name[256];
    char http_user_passwd[256];
    bool use_socks_proxy;
    char socks_server_name[256];
    int socks_server_port;
    char socks5_user_name[256];
    char socks5_user_passwd[256];
    char no_proxy[256];
    int autodetect_protocol;
    char autodetect_server_name[256];
    int autodetect_port;

    PROXY_INFO() { clear(); }
    // Texts empty, flags false, the three ports 80.
    void clear();
    // Reads the element whose start tag has just been read; every field is
    // zeroed first (ports 0). 0, or -112 when the input ends first.
    int parse(XML_READER& xp);
    // parse, then, on success, the use flags derived from the names that are
    // set (flags already set stay set).
    int parse_config(XML_READER& xp);
    // User names and passwords are escaped; server names and no_proxy are
    // written as they are. The autodetect lines only with a server name.
    // Always 0.
    int write(TEXT_STREAM& out) const;
};
