// Reading the host record: the host_info element and the benchmark file.
#include "records/host_info.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "lib/text/error_codes.h"
#include "lib/xml/xml_find.h"
#include "lib/xml/xml_reader.h"
#include "records/coproc_fields.h"

namespace {

// Benchmark speeds are magnitudes; some clients report them negated.
bool read_speed(XML_READER& xp, const char* name, double& x) {
    // Reading into a local first means a failed read returns false with x untouched.
    double v;
    if (!xp.read_double(name, v)) return false;
    x = std::fabs(v);
    return true;
}

void to_lower(char* s) {
    // tolower is undefined for negative values other than EOF, and plain char may be signed, hence
    // the cast.
    for (; *s; s++) *s = (char)tolower((unsigned char)*s);
}

}  // namespace

// Texts are emptied by their first byte alone. Every opencl_cpu_prop slot is cleared, not just the
// counted ones.
void HOST_INFO::clear() {
    timezone = 0;
    domain_name[0] = 0;
    ip_addr[0] = 0;
    host_cpid[0] = 0;
    p_ncpus = 0;
    p_vendor[0] = 0;
    p_model[0] = 0;
    p_features[0] = 0;
    p_fpops = 0;
    p_iops = 0;
    p_membw = 0;
    p_calculated = 0;
    p_vm_extensions_disabled = false;
    m_nbytes = 0;
    m_cache = 0;
    m_swap = 0;
    d_total = 0;
    d_free = 0;
    os_name[0] = 0;
    os_version[0] = 0;
    product_name[0] = 0;
    mac_address[0] = 0;
    virtualbox_version[0] = 0;
    for (OPENCL_CPU_PROP& p : opencl_cpu_prop) p.clear();
    num_opencl_cpu_props = 0;
}

// Every item is offered to the reads, texts too, and an unknown element is
// not skipped: its items are met and ignored one by one.
int HOST_INFO::parse(XML_READER& xp, bool benchmarks_only) {
    while (!xp.next_tag()) {
        // The only successful way out; running out of input first leads to the error return below.
        if (xp.tag_equals("/host_info")) return 0;
        if (read_speed(xp, "p_fpops", p_fpops)) continue;
        if (read_speed(xp, "p_iops", p_iops)) continue;
        if (read_speed(xp, "p_membw", p_membw)) continue;
        if (xp.read_double("p_calculated", p_calculated)) continue;
        if (xp.read_bool("p_vm_extensions_disabled", p_vm_extensions_disabled)) continue;
        if (read_text_field(xp, "host_cpid", host_cpid, sizeof(host_cpid))) continue;
        // The order of the tests matters: what stands above is stored in both modes, so a new
        // field that benchmarks_only must not touch belongs below. In this mode coprocs and
        // opencl_cpu_prop are not handed to their own parsers, so their inner items come through
        // this loop too.
        if (benchmarks_only) continue;

        if (xp.read_int("timezone", timezone)) continue;
        if (read_text_field(xp, "domain_name", domain_name, sizeof(domain_name))) continue;
        if (read_text_field(xp, "ip_addr", ip_addr, sizeof(ip_addr))) continue;
        if (xp.read_int("p_ncpus", p_ncpus)) continue;
        if (read_text_field(xp, "p_vendor", p_vendor, sizeof(p_vendor))) continue;
        if (read_text_field(xp, "p_model", p_model, sizeof(p_model))) continue;
        if (read_text_field(xp, "p_features", p_features, sizeof(p_features))) {
            to_lower(p_features);
            continue;
        }
        if (xp.read_double("m_nbytes", m_nbytes)) continue;
        if (xp.read_double("m_cache", m_cache)) continue;
        if (xp.read_double("m_swap", m_swap)) continue;
        if (xp.read_double("d_total", d_total)) continue;
        if (xp.read_double("d_free", d_free)) continue;
        if (read_text_field(xp, "os_name", os_name, sizeof(os_name))) continue;
        if (read_text_field(xp, "os_version", os_version, sizeof(os_version))) continue;
        if (read_text_field(xp, "virtualbox_version", virtualbox_version,
                            sizeof(virtualbox_version))) {
            continue;
        }
        if (xp.tag_equals("coprocs")) {
            coprocs.parse(xp);
            continue;
        }
        if (xp.tag_equals("opencl_cpu_prop")) {
            if (num_opencl_cpu_props < MAX_OPENCL_CPU_PLATFORMS) {
                OPENCL_CPU_PROP& p = opencl_cpu_prop[num_opencl_cpu_props];
                // A failed parse does not raise the count, so the next element gets the same slot;
                // clearing it first drops whatever the failed one left.
                p.clear();
                if (p.parse(xp) == 0) num_opencl_cpu_props++;
            } else {
                // With all four slots filled, a fifth element is still parsed, into a throwaway,
                // so its inner items are consumed there and not offered to the reads above.
                OPENCL_CPU_PROP dropped;
                dropped.parse(xp);
            }
            continue;
        }
    }
    return ERR_XML_PARSE;
}

// Each line is searched for the tags in the table, and the member pointer beside a tag says which
// field gets the value.
int HOST_INFO::parse_cpu_benchmarks(FILE* f) {
    static const struct {
        const char* tag;
        double HOST_INFO::*field;
    } FIELDS[] = {
        {"<p_fpops>", &HOST_INFO::p_fpops}, {"<p_iops>", &HOST_INFO::p_iops},
        {"<p_membw>", &HOST_INFO::p_membw}, {"<p_calculated>", &HOST_INFO::p_calculated},
        {"<m_cache>", &HOST_INFO::m_cache},
    };
    char buf[256];
    // The first line is the block's start tag.
    if (!fgets(buf, sizeof(buf), f)) return 0;
    while (fgets(buf, sizeof(buf), f)) {
        if (strstr(buf, "<cpu_benchmarks>")) continue;
        if (strstr(buf, "</cpu_benchmarks>")) break;
        for (const auto& field : FIELDS) {
            if (!strstr(buf, field.tag)) continue;
            double x;
            // x stands in between, so a p_fpops of 1e999, which does not convert, leaves the field
            // as it was.
            if (find_element_double(buf, field.tag, x)) this->*field.field = x;
            // A line yields at most one value: the first tag found ends the search, converted or
            // not.
            break;
        }
    }
    return 0;
}
