#include "lib/util/url.h"

#include <cstdlib>
#include <cstring>

#include "lib/text/strings.h"

namespace {

bool is_ascii_alnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes the name of the part behind "://"; returns its length.
size_t url_to_name(const char* url, char* out) {
    const char* p = strstr(url, "://");
    p = p ? p + 3 : url;
    size_t n = 0;
    for (; *p; p++, n++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        out[n] = (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_') ? c : '_';
    }
    out[n] = 0;
    return n;
}

// The canonical text of url (see the header) without any cut.
std::string canonical_text(const std::string& url) {
    std::string rest = url;
    bool https = false;
    const size_t sep = url.find("://");
    if (sep != std::string::npos) {
        rest = url.substr(sep + 3);
        https = sep == 5;
    }
    std::string collapsed;
    for (char c : rest) {
        if (c == '/' && !collapsed.empty() && collapsed.back() == '/') continue;
        collapsed += c;
    }
    if ((collapsed.empty() || collapsed.back() != '/') && collapsed.size() < 1022) {
        collapsed += '/';
    }
    return std::string(https ? "https://" : "http://") + collapsed;
}

const char HEX_DIGITS[] = "0123456789ABCDEF";

}  // namespace

void url_to_dir_name(const char* url, char* out) {
    const size_t n = url_to_name(url, out);
    if (n && out[n - 1] == '_') out[n - 1] = 0;
}

void url_to_file_name(const char* url, char* out) {
    url_to_name(url, out);
}

bool is_https(const char* url) {
    return strncmp(url, "https://", 8) == 0;
}

bool valid_master_url(const char* url) {
    const char* p;
    if (strncmp(url, "http://", 7) == 0) {
        p = url + 7;
    } else if (strncmp(url, "https://", 8) == 0) {
        p = url + 8;
    } else {
        return false;
    }
    const char* dot = strchr(p, '.');
    if (!dot || dot == p) return false;
    const char* slash = strchr(dot, '/');
    if (!slash || slash == dot + 1) return false;
    return url[strlen(url) - 1] == '/';
}

void canonicalize_url(char* url, int size) {
    if (size <= 0) return;
    strlcpy(url, canonical_text(url).c_str(), static_cast<size_t>(size));
}

void canonicalize_url(std::string& url) {
    url = canonical_text(url);
}

void url_escape(const char* in, char* out, int len) {
    int y = 0;
    for (const char* p = in; *p; p++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const int piece = is_ascii_alnum(c) ? 1 : 3;
        if (y + piece > len - 3) break;
        if (piece == 1) {
            out[y++] = static_cast<char>(c);
        } else {
            out[y++] = '%';
            out[y++] = HEX_DIGITS[c >> 4];
            out[y++] = HEX_DIGITS[c & 15];
        }
    }
    if (len > 0) out[y] = 0;
}

void url_escape(std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (is_ascii_alnum(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX_DIGITS[c >> 4];
            out += HEX_DIGITS[c & 15];
        }
    }
    s = out;
}

void url_unescape(char* s, int len) {
    if (len <= 0) return;
    int x = 0, y = 0;
    while (s[x] && y < len - 1) {
        const int hi = s[x] == '%' ? hex_value(s[x + 1]) : -1;
        // hi >= 0 means s[x + 1] is a digit, so s[x + 2] is still in the text.
        const int lo = hi >= 0 ? hex_value(s[x + 2]) : -1;
        if (lo >= 0) {
            s[y++] = static_cast<char>(hi * 16 + lo);
            x += 3;
        } else {
            s[y++] = s[x++];
        }
    }
    s[y] = 0;
}

void url_unescape(std::string& s) {
    std::string out;
    for (size_t x = 0; x < s.size();) {
        const int hi = s[x] == '%' && x + 2 < s.size() ? hex_value(s[x + 1]) : -1;
        const int lo = hi >= 0 ? hex_value(s[x + 2]) : -1;
        if (lo >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            x += 3;
        } else {
            out += s[x++];
        }
    }
    s = out;
}

void parse_url(const char* url, PARSED_URL& u) {
    u.protocol = 0;
    if (strncmp(url, "http://", 7) == 0) {
        u.protocol = URL_PROTOCOL_HTTP;
        url += 7;
    } else if (strncmp(url, "https://", 8) == 0) {
        u.protocol = URL_PROTOCOL_HTTPS;
        url += 8;
    } else if (strncmp(url, "socks://", 8) == 0) {
        u.protocol = URL_PROTOCOL_SOCKS;
        url += 8;
    }
    char buf[256];
    strlcpy(buf, url, sizeof(buf));
    u.user[0] = u.passwd[0] = u.file[0] = 0;

    char* host = buf;
    char* at = strchr(buf, '@');
    if (at) {
        *at = 0;
        char* colon = strchr(buf, ':');
        if (colon) {
            *colon = 0;
            strlcpy(u.passwd, colon + 1, sizeof(u.passwd));
        }
        strlcpy(u.user, buf, sizeof(u.user));
        host = at + 1;
    }
    char* slash = strchr(host, '/');
    if (slash) {
        *slash = 0;
        strlcpy(u.file, slash + 1, sizeof(u.file));
    }
    char* colon = strchr(host, ':');
    if (colon) {
        *colon = 0;
        u.port = atoi(colon + 1);
    } else {
        u.port = u.protocol == URL_PROTOCOL_HTTPS ? 443 : 80;
    }
    strlcpy(u.host, host, sizeof(u.host));
}
