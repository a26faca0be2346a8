/*
 * Fills a port-forwarding record by pulling XML tags one at a time, checking the two required
 * ports only once the closing tag arrives.
 */
#include "job/vbox_port_forward.h"

#include "lib/log/log_msg.h"
#include "lib/text/error_codes.h"
#include "lib/xml/xml_reader.h"

void VBOX_PORT_FORWARD::clear() {
    host_port = 0;
    guest_port = 0;
    is_remote = false;
    nports = 0;
}

int VBOX_PORT_FORWARD::parse(XML_READER& xp) {
    while (!xp.next_tag()) {
        if (xp.current_is_tag && xp.tag_equals("/port_forward")) {
            // Zero stands for "not seen". Nothing here resets the fields, so a reused object needs
            // clear() first, or an old port would satisfy this test.
            if (!host_port) {
                log_msg("VBOX_PORT_FORWARD::parse(): unspecified host port");
                return ERR_XML_PARSE;
            }
            if (!guest_port) {
                log_msg("VBOX_PORT_FORWARD::parse(): unspecified guest port");
                return ERR_XML_PARSE;
            }
            return 0;
        }
        if (xp.current_is_tag) {
            // A matched item skips the log call below, so items may come in any order.
            if (xp.read_bool("is_remote", is_remote)) continue;
            if (xp.read_int("host_port", host_port)) continue;
            if (xp.read_int("guest_port", guest_port)) continue;
            if (xp.read_int("nports", nports)) continue;
        }
        log_msg("VBOX_PORT_FORWARD::parse(): unexpected text %s", xp.current_tag);
    }
    return ERR_XML_PARSE;
}
