// The generic resource record and the PCI location of a device.
#include "records/coproc.h"

#include <cstring>

#include "lib/text/error_codes.h"
#include "lib/text/text_stream.h"
#include "lib/xml/xml_reader.h"
#include "records/coproc_fields.h"

void PCI_INFO::clear() {
    bus_id = 0;
    device_id = 0;
    domain_id = 0;
}

// Each reader returns true when it took the tag, so at most one field is set per tag and unknown
// tags are skipped. Fields whose element is absent keep their old values, as nothing is cleared
// here.
int PCI_INFO::parse(XML_READER& xp) {
    while (!xp.next_tag()) {
        if (!xp.current_is_tag) continue;
        if (xp.tag_equals("/pci_info")) return 0;
        if (xp.read_int("bus_id", bus_id)) continue;
        if (xp.read_int("device_id", device_id)) continue;
        if (xp.read_int("domain_id", domain_id)) continue;
    }
    return ERR_XML_PARSE;
}

// Not virtual: called on a GPU record through a COPROC reference, it resets only the shared part.
// The constructor runs it, so a new object starts with defined values.
void COPROC::clear() {
    type[0] = 0;
    count = 0;
    non_gpu = false;
    peak_flops = 0;
    have_cuda = false;
    have_cal = false;
    have_opencl = false;
    available_ram = 0;
    req_secs = 0;
    req_instances = 0;
    estimated_delay = 0;
    memset(device_nums, 0, sizeof(device_nums));
    for (PCI_INFO& p : pci_infos) p.clear();
    opencl_prop.clear();
}

int COPROC::parse(XML_READER& xp) {
    while (!xp.next_tag()) {
        if (!xp.current_is_tag) continue;
        // The type is judged only at the end tag, so it may stand anywhere among the elements.
        if (xp.tag_equals("/coproc")) return type[0] ? 0 : ERR_XML_PARSE;
        if (read_text_field(xp, "type", type, sizeof(type))) continue;
        if (xp.read_int("count", count)) continue;
        if (xp.read_double("req_secs", req_secs)) continue;
        if (xp.read_double("req_instances", req_instances)) continue;
        if (xp.read_double("peak_flops", peak_flops)) continue;
        if (read_int_list(xp, "device_nums", device_nums, MAX_COPROC_DEVICES)) continue;
        if (xp.read_bool("non_gpu", non_gpu)) continue;
    }
    return ERR_XML_PARSE;
}

// Shared by the generic element and the GPU records, so a changed line changes both outputs.
void COPROC::write_request(TEXT_STREAM& out) const {
    out.printf(
        "   <req_secs>%f</req_secs>\n"
        "   <req_instances>%f</req_instances>\n"
        "   <estimated_delay>%f</estimated_delay>\n",
        req_secs, req_instances, estimated_delay);
}

void COPROC::write(TEXT_STREAM& out, bool include_request) const {
    out.printf(
        "<coproc>\n"
        "   <type>%s</type>\n"
        "   <count>%d</count>\n",
        type, count);
    if (include_request) write_request(out);
    write_opencl(out);
    out.printf("</coproc>\n");
}

// The || chain stops at the first reader that takes the tag. On false the tag is still unclaimed
// and the GPU record's parser goes on to its own fields.
bool COPROC::read_gpu_field(XML_READER& xp) {
    return xp.read_int("count", count) || xp.read_double("peak_flops", peak_flops) ||
           xp.read_bool("have_opencl", have_opencl) ||
           xp.read_double("available_ram", available_ram) || xp.read_double("req_secs", req_secs) ||
           xp.read_double("req_instances", req_instances) ||
           xp.read_double("estimated_delay", estimated_delay);
}

void COPROC::write_opencl(TEXT_STREAM& out) const {
    if (have_opencl) opencl_prop.write(out, "coproc_opencl", false);
}
