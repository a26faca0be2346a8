// The coprocs element: the CPU entry, one entry per GPU type or generic
// coproc element, and the three GPU records.
#include "records/coprocs.h"

#include <cstdio>

#include "lib/text/error_codes.h"
#include "lib/text/strings.h"
#include "lib/text/text_stream.h"
#include "lib/xml/xml_reader.h"
#include "records/coproc_type.h"

namespace {

// Reads one GPU element into its record; on success the record's COPROC part
// becomes the next entry while there is room. A failed element leaves the
// record cleared and adds nothing.
template <typename GPU>
void parse_gpu(XML_READER& xp, GPU& gpu, COPROCS& c) {
    if (gpu.parse(xp)) {
        gpu.clear();
        return;
    }
    if (c.n_rsc < MAX_RSC) c.coprocs[c.n_rsc++] = static_cast<const COPROC&>(gpu);
}

}  // namespace

void COPROCS::clear() {
    n_rsc = 0;
    for (COPROC& c : coprocs) c.clear();
    nvidia.clear();
    ati.clear();
    intel_gpu.clear();
}

int COPROCS::parse(XML_READER& xp) {
    clear();
    strlcpy(coprocs[0].type, type_text(PROC_TYPE_CPU), sizeof(coprocs[0].type));
    n_rsc = 1;
    while (!xp.next_tag()) {
        if (!xp.current_is_tag) continue;
        if (xp.tag_equals("/coprocs")) return 0;
        if (xp.tag_equals("coproc_cuda")) {
            parse_gpu(xp, nvidia, *this);
        } else if (xp.tag_equals("coproc_ati")) {
            parse_gpu(xp, ati, *this);
        } else if (xp.tag_equals("coproc_intel_gpu")) {
            parse_gpu(xp, intel_gpu, *this);
        } else if (xp.tag_equals("coproc")) {
            COPROC entry;
            int retval = entry.parse(xp);
            if (retval) {
                fprintf(stderr, "failed to parse <coproc>: %d\n", retval);
            } else if (n_rsc < MAX_RSC) {
                coprocs[n_rsc++] = entry;
            }
        }
    }
    return ERR_XML_PARSE;
}

void COPROCS::write(TEXT_STREAM& out, bool include_request) const {
    out.printf("    <coprocs>\n");
    for (int i = 1; i < n_rsc && i < MAX_RSC; i++) {
        const COPROC& c = coprocs[i];
        switch (type_of(c.type)) {
            case PROC_TYPE_AMD_GPU:
                ati.write(out, include_request);
                break;
            case PROC_TYPE_INTEL_GPU:
                intel_gpu.write(out, include_request);
                break;
            case PROC_TYPE_NVIDIA_GPU:
                nvidia.write(out, include_request);
                break;
            default:
                c.write(out, include_request);
                break;
        }
    }
    out.printf("    </coprocs>\n");
}
