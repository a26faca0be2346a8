// The Intel GPU record (element coproc_intel_gpu).
#include "lib/text/error_codes.h"
#include "lib/text/strings.h"
#include "lib/text/text_stream.h"
#include "lib/xml/xml_reader.h"
#include "records/coproc_fields.h"
#include "records/coproc_type.h"
#include "records/coprocs.h"

void COPROC_INTEL::clear() {
    COPROC::clear();
    strlcpy(type, type_text(PROC_TYPE_INTEL_GPU), sizeof(type));
    name[0] = 0;
    version[0] = 0;
}

// Reads from behind the start tag to the matching end tag. Fields may come in any order, and those
// not present keep the value they had, since nothing is cleared here.
int COPROC_INTEL::parse(XML_READER& xp) {
    while (!xp.next_tag()) {
        if (!xp.current_is_tag) continue;
        if (xp.tag_equals("/coproc_intel_gpu")) {
            // Zero stands for not given. Both values wait for the end tag because they use OpenCL
            // data that may come last in the element.
            if (peak_flops == 0) set_peak_flops();
            if (available_ram == 0) available_ram = (double)opencl_prop.global_mem_size;
            return 0;
        }
        if (read_gpu_field(xp)) continue;
        if (read_text_field(xp, "name", name, sizeof(name))) continue;
        if (read_text_field(xp, "version", version, sizeof(version))) continue;
        if (xp.tag_equals("coproc_opencl")) {
            int retval = opencl_prop.parse(xp, "/coproc_opencl");
            // Going on after a failure could match a later end tag and report a broken record as
            // complete.
            if (retval) return retval;
            continue;
        }
    }
    // The input ended before the end tag.
    return ERR_XML_PARSE;
}

void COPROC_INTEL::write(TEXT_STREAM& out, bool include_request) const {
    out.printf(
        "<coproc_intel_gpu>\n"
        "   <count>%d</count>\n"
        "   <name>%s</name>\n"
        "   <available_ram>%f</available_ram>\n"
        "   <have_opencl>%d</have_opencl>\n",
        count, name, available_ram, have_opencl ? 1 : 0);
    if (include_request) write_request(out);
    out.printf(
        "   <peak_flops>%f</peak_flops>\n"
        "   <version>%s</version>\n",
        peak_flops, version);
    write_opencl(out);
    out.printf("</coproc_intel_gpu>\n");
}
