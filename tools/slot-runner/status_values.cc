/*
 * Searches one status message for the known elements and updates a STATUS_VALUES that lives across
 * messages.
 */
#include "status_values.h"

#include "lib/xml/xml_find.h"

void take_status_message(const char* message, STATUS_VALUES& v) {
    v.messages++;
    v.last_message = message;
    // Shared by the lookups below; it is stored only where a lookup has just succeeded.
    double x = 0;
    if (find_element_double(message, "<current_cpu_time>", x)) {
        v.current_cpu_time = x;
        // Tells a reported 0 from a value never reported.
        v.have_cpu = true;
    }
    if (find_element_double(message, "<checkpoint_cpu_time>", x)) v.checkpoint_cpu_time = x;
    if (find_element_double(message, "<fraction_done>", x)) {
        v.fraction_done = x;
        v.have_fraction = true;
    }
    if (find_element_double(message, "<want_network>", x)) v.want_network = static_cast<int>(x);
    if (find_element_double(message, "<other_pid>", x)) v.other_pid = static_cast<int>(x);
    if (find_element_double(message, "<bytes_sent>", x)) v.bytes_sent = x;
    if (find_element_double(message, "<bytes_received>", x)) v.bytes_received = x;
}
