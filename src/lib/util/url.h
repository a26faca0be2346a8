// Project URLs: parsing, checking, canonical form, escaping, and the
// directory and file names made from them. All are thread-safe.
#pragma once

#include <string>

struct PARSED_URL {
    int protocol;      // 1 http, 2 https, 3 socks, 0 for any other prefix
    char user[256];    // before '@', or ""
    char passwd[256];  // after ':' in the user part, or ""
    char host[256];
    int port;        // after ':' behind the host, else 443 for https and 80 otherwise
    char file[256];  // behind the first '/' after the host, or ""
};

constexpr int URL_PROTOCOL_HTTP = 1;
constexpr int URL_PROTOCOL_HTTPS = 2;
constexpr int URL_PROTOCOL_SOCKS = 3;

// The part behind the first "://" (or all of url) with every byte other than
// an ASCII letter, digit, '-', '.' or '_' replaced by '_', and one final '_'
// dropped: "http://a.b/proj/" gives "a.b_proj". out holds at least
// strlen(url) + 1 bytes; the result is never longer than url.
void url_to_dir_name(const char* url, char* out);
// The same, keeping a final '_'. Same precondition on out.
void url_to_file_name(const char* url, char* out);

// url begins with "https://".
bool is_https(const char* url);
// An http:// or https:// URL with a '.' in the host part (not at its start),
// a '/' after that '.' (not right after it), and a final '/'.
bool valid_master_url(const char* url);

// Drops the scheme (a five-letter one gives https, any other or none http),
// collapses runs of '/' into one, adds a final '/' (when the rest is shorter
// than 1022 characters) and writes "http[s]://rest" back into url (capacity
// size), cut to size - 1 characters.
void canonicalize_url(char* url, int size);
// The same on a string, which is not cut.
void canonicalize_url(std::string& url);

// Every byte other than an ASCII letter or digit becomes '%' and two
// uppercase hex digits. out holds len bytes; the text stops before it would
// grow longer than len - 3 characters, and is NUL-terminated.
void url_escape(const char* in, char* out, int len);
void url_escape(std::string& s);
// In place: '%' and two hex digits (either case) become that byte; any other
// byte, and a '%' without two hex digits behind it, is copied. s holds len
// bytes: at most len - 1 bytes and a NUL are produced.
void url_unescape(char* s, int len);
void url_unescape(std::string& s);

// Splits "[scheme://][user[:passwd]@]host[:port][/file]" into u. Each text
// field is cut to 255 characters.
void parse_url(const char* url, PARSED_URL& u);
