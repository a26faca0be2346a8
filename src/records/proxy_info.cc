// Reading and writing the proxy settings element.
#include "records/proxy_info.h"

#include "lib/text/error_codes.h"
#include "lib/text/strings.h"
#include "lib/text/text_stream.h"
#include "lib/xml/xml_escape.h"
#include "lib/xml/xml_reader.h"

namespace {

// Room for one escaped field. An & grows to the five characters of &amp;, so a full field of 255
// of them needs 1275 characters and the terminator.
constexpr int kEscapedSize = 2048;

// Leaves the field alone when the read fails (read_text may have filled its
// buffer before it failed).
bool read_text_field(XML_READER& xp, const char* name, char* field, size_t len) {
    // As large as the text fields of PROXY_INFO, so a value that fits here also fits its field. If
    // one of those fields grows, this buffer sets the limit.
    char buf[256];
    // False sends the caller on to the next element name in its chain.
    if (!xp.read_text(name, buf, sizeof(buf))) return false;
    strlcpy(field, buf, len);
    return true;
}

}  // namespace

// Texts are emptied by their first byte alone, so the rest of a buffer, passwords included, keeps
// its old content until it is overwritten.
void PROXY_INFO::clear() {
    present = false;
    use_http_proxy = false;
    use_http_auth = false;
    http_server_name[0] = 0;
    http_server_port = 80;
    http_user_name[0] = 0;
    http_user_passwd[0] = 0;
    use_socks_proxy = false;
    socks_server_name[0] = 0;
    socks_server_port = 80;
    socks5_user_name[0] = 0;
    socks5_user_passwd[0] = 0;
    no_proxy[0] = 0;
    autodetect_protocol = 0;
    autodetect_server_name[0] = 0;
    autodetect_port = 80;
}

int PROXY_INFO::parse(XML_READER& xp) {
    // Unlike clear, the ports start at 0: a port not given reads as 0.
    clear();
    http_server_port = 0;
    socks_server_port = 0;
    autodetect_port = 0;

    while (!xp.next_tag()) {
        if (!xp.current_is_tag) continue;
        if (xp.tag_equals("/proxy_info")) {
            // Decided at the end tag because the two names may come in any order. An empty name
            // element does not count, nor does a use flag without a name. If the input ends first,
            // present stays false from the clear above.
            present = http_server_name[0] || socks_server_name[0];
            return 0;
        }
        // A tag that no reader in this chain accepts is passed over. The autodetect elements are
        // among these, so after a parse those fields hold only what the reset at the top gave
        // them.
        if (xp.read_bool("use_http_proxy", use_http_proxy)) continue;
        if (xp.read_bool("use_socks_proxy", use_socks_proxy)) continue;
        if (xp.read_bool("use_http_auth", use_http_auth)) continue;
        if (read_text_field(xp, "socks_server_name", socks_server_name,
                            sizeof(socks_server_name))) {
            continue;
        }
        if (xp.read_int("socks_server_port", socks_server_port)) continue;
        if (read_text_field(xp, "http_server_name", http_server_name, sizeof(http_server_name))) {
            continue;
        }
        if (xp.read_int("http_server_port", http_server_port)) continue;
        if (read_text_field(xp, "socks5_user_name", socks5_user_name, sizeof(socks5_user_name))) {
            continue;
        }
        if (read_text_field(xp, "socks5_user_passwd", socks5_user_passwd,
                            sizeof(socks5_user_passwd))) {
            continue;
        }
        if (read_text_field(xp, "http_user_name", http_user_name, sizeof(http_user_name))) {
            continue;
        }
        if (read_text_field(xp, "http_user_passwd", http_user_passwd, sizeof(http_user_passwd))) {
            continue;
        }
        if (read_text_field(xp, "no_proxy", no_proxy, sizeof(no_proxy))) continue;
    }
    return ERR_XML_PARSE;
}

int PROXY_INFO::parse_config(XML_READER& xp) {
    int retval = parse(xp);
    if (retval) return retval;
    // Has to follow parse, which resets the flags. A name that is set outweighs an explicit 0:
    // <use_http_auth>0</use_http_auth> together with a user name ends as true.
    if (http_server_name[0]) use_http_proxy = true;
    if (socks_server_name[0]) use_socks_proxy = true;
    if (http_user_name[0]) use_http_auth = true;
    return 0;
}

int PROXY_INFO::write(TEXT_STREAM& out) const {
    // Escaping goes into separate buffers because the text can grow and the record itself is
    // const.
    char s5un[kEscapedSize], s5up[kEscapedSize], hun[kEscapedSize], hup[kEscapedSize];
    escape_xml(socks5_user_name, s5un, sizeof(s5un));
    escape_xml(socks5_user_passwd, s5up, sizeof(s5up));
    escape_xml(http_user_name, hun, sizeof(hun));
    escape_xml(http_user_passwd, hup, sizeof(hup));
    // A true flag becomes an empty element and a false one is left out. That is enough for reading
    // back, since parse starts with all flags false. The three flag strings fill the leading
    // %s%s%s in the order HTTP, SOCKS, authentication.
    out.printf(
        "<proxy_info>\n"
        "%s%s%s"
        "    <socks_server_name>%s</socks_server_name>\n"
        "    <socks_server_port>%d</socks_server_port>\n"
        "    <http_server_name>%s</http_server_name>\n"
        "    <http_server_port>%d</http_server_port>\n"
        "    <socks5_user_name>%s</socks5_user_name>\n"
        "    <socks5_user_passwd>%s</socks5_user_passwd>\n"
        "    <http_user_name>%s</http_user_name>\n"
        "    <http_user_passwd>%s</http_user_passwd>\n"
        "    <no_proxy>%s</no_proxy>\n",
        use_http_proxy ? "    <use_http_proxy/>\n" : "",
        use_socks_proxy ? "    <use_socks_proxy/>\n" : "",
        use_http_auth ? "    <use_http_auth/>\n" : "", socks_server_name, socks_server_port,
        http_server_name, http_server_port, s5un, s5up, hun, hup, no_proxy);
    // The name alone decides: a protocol or port set without it does not reach the text.
    if (autodetect_server_name[0]) {
        out.printf(
            "    <autodetect_protocol>%d</autodetect_protocol>\n"
            "    <autodetect_server_name>%s</autodetect_server_name>\n"
            "    <autodetect_port>%d</autodetect_port>\n",
            autodetect_protocol, autodetect_server_name, autodetect_port);
    }
    out.printf("</proxy_info>\n");
    return 0;
}
