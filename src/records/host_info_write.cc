// Writing the host record: the host_info element and the benchmark file.
#include "lib/text/text_stream.h"
#include "lib/xml/xml_escape.h"
#include "records/host_info.h"

// Texts that may hold markup are escaped into local buffers first, then printed in a fixed order.
// An escaped text can outgrow its buffer and is then cut: 255 ampersands in p_vendor come out as
// 52 escapes, 260 bytes, which fit the 265 of vendor.
int HOST_INFO::write(TEXT_STREAM& out, bool include_net_info, bool include_coprocs) const {
    // The vendor's limit is wider than the field; the buffer matches it.
    char vendor[265], model[256], features[1024], name[256], version[256];
    escape_xml(p_vendor, vendor, sizeof(vendor));
    escape_xml(p_model, model, sizeof(model));
    escape_xml(p_features, features, sizeof(features));
    escape_xml(os_name, name, sizeof(name));
    escape_xml(os_version, version, sizeof(version));

    out.printf(
        "<host_info>\n"
        "    <timezone>%d</timezone>\n",
        timezone);
    if (include_net_info) {
        out.printf(
            "    <domain_name>%s</domain_name>\n"
            "    <ip_addr>%s</ip_addr>\n",
            domain_name, ip_addr);
    }
    // The arguments must stay in the order of the elements above them. %f writes numbers in full
    // with six decimals, so 17179869184 bytes becomes 17179869184.000000.
    out.printf(
        "    <host_cpid>%s</host_cpid>\n"
        "    <p_ncpus>%d</p_ncpus>\n"
        "    <p_vendor>%s</p_vendor>\n"
        "    <p_model>%s</p_model>\n"
        "    <p_features>%s</p_features>\n"
        "    <p_fpops>%f</p_fpops>\n"
        "    <p_iops>%f</p_iops>\n"
        "    <p_membw>%f</p_membw>\n"
        "    <p_calculated>%f</p_calculated>\n"
        "    <p_vm_extensions_disabled>%d</p_vm_extensions_disabled>\n"
        "    <m_nbytes>%f</m_nbytes>\n"
        "    <m_cache>%f</m_cache>\n"
        "    <m_swap>%f</m_swap>\n"
        "    <d_total>%f</d_total>\n"
        "    <d_free>%f</d_free>\n"
        "    <os_name>%s</os_name>\n"
        "    <os_version>%s</os_version>\n",
        host_cpid, p_ncpus, vendor, model, features, p_fpops, p_iops, p_membw, p_calculated,
        p_vm_extensions_disabled ? 1 : 0, m_nbytes, m_cache, m_swap, d_total, d_free, name,
        version);
    // Shared by the two optional texts below; each is printed before the next one overwrites it.
    char buf[256];
    // Optional texts are left out when empty, unlike os_name, whose element is written even then.
    if (product_name[0]) {
        escape_xml(product_name, buf, sizeof(buf));
        out.printf("    <product_name>%s</product_name>\n", buf);
    }
    if (mac_address[0]) out.printf("    <mac_address>%s</mac_address>\n", mac_address);
    if (virtualbox_version[0]) {
        escape_xml(virtualbox_version, buf, sizeof(buf));
        out.printf("    <virtualbox_version>%s</virtualbox_version>\n", buf);
    }
    if (include_coprocs) coprocs.write(out, false);
    // The second bound keeps the loop inside the array even if the public count was set above 4.
    for (int i = 0; i < num_opencl_cpu_props && i < MAX_OPENCL_CPU_PLATFORMS; i++) {
        opencl_cpu_prop[i].write(out);
    }
    out.printf("</host_info>\n");
    return 0;
}

// The layout is what parse_cpu_benchmarks relies on: it drops the first line, so the start tag
// needs a line of its own, and it takes at most one value from each line.
int HOST_INFO::write_cpu_benchmarks(FILE* f) const {
    fprintf(f,
            "<cpu_benchmarks>\n"
            "    <p_fpops>%f</p_fpops>\n"
            "    <p_iops>%f</p_iops>\n"
            "    <p_membw>%f</p_membw>\n"
            "    <p_calculated>%f</p_calculated>\n"
            "    <m_cache>%f</m_cache>\n"
            "</cpu_benchmarks>\n",
            p_fpops, p_iops, p_membw, p_calculated, m_cache);
    return 0;
}
