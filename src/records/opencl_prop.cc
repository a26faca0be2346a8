/*
 * Moves the OpenCL description of one device between XML and a fixed-size record, and wraps such a
 * record with a platform vendor for the CPU case. Both parse loops pull tags from the caller's
 * reader until they meet their own end tag; the wrapper lends the same reader to the device parser
 * for the nested element and then carries on. Two version numbers are derived when the device's
 * end tag arrives. They are not written out, so parsing the written text derives them again.
 * Neither parse clears its record, so elements absent from the input leave the earlier values in
 * place.
 */
#include "records/opencl_prop.h"

#include <cstring>

#include "lib/text/error_codes.h"
#include "lib/text/text_stream.h"
#include "lib/xml/xml_reader.h"
#include "records/coproc_fields.h"

// Zeroing the raw bytes gives empty strings, false flags and zero numbers in one step. This holds
// only while the members are plain arrays and numbers; a std::string or other member with its own
// constructor would be destroyed by it.
void OPENCL_DEVICE_PROP::clear() {
    memset(this, 0, sizeof(*this));
}

// A record that is reused needs clear() first, since only elements found in the input are
// overwritten. On a failed parse the fields read so far stay set, but the derived numbers are not
// updated.
int OPENCL_DEVICE_PROP::parse(XML_READER& xp, const char* end_tag) {
    while (!xp.next_tag()) {
        if (!xp.current_is_tag) continue;
        if (xp.tag_equals(end_tag)) {
            // Derived at the end tag because only then is the version text sure to have been read,
            // whatever the order of the elements. "OpenCL 1.2 AMD-APP (1084.4)" gives 102 and
            // 108440. A text that does not match leaves device_version_num as it was, while
            // driver_revision is assigned in every case.
            opencl_version_num(opencl_device_version, device_version_num);
            driver_revision = opencl_driver_revision(opencl_device_version);
            return 0;
        }
        // Each reader that accepts the tag ends this round of the loop. A tag that none of them
        // accepts falls through to the bottom and is passed over, so unknown elements do no harm
        // to the parse.
        if (read_text_field(xp, "name", name, sizeof(name))) continue;
        if (read_text_field(xp, "vendor", vendor, sizeof(vendor))) continue;
        // Read at 64 bits and then narrowed, so a wider value keeps its low 32 bits: 0x100001002
        // is stored as 0x1002.
        uint64_t id;
        if (xp.read_ulonglong("vendor_id", id)) {
            vendor_id = (uint32_t)id;
            continue;
        }
        if (xp.read_bool("available", available)) continue;
        if (xp.read_ulonglong("half_fp_config", half_fp_config)) continue;
        if (xp.read_ulonglong("single_fp_config", single_fp_config)) continue;
        if (xp.read_ulonglong("double_fp_config", double_fp_config)) continue;
        if (xp.read_bool("endian_little", endian_little)) continue;
        if (xp.read_ulonglong("execution_capabilities", execution_capabilities)) continue;
        if (read_text_field(xp, "extensions", extensions, sizeof(extensions))) continue;
        if (xp.read_ulonglong("global_mem_size", global_mem_size)) continue;
        if (xp.read_ulonglong("local_mem_size", local_mem_size)) continue;
        if (xp.read_ulong("max_clock_frequency", max_clock_frequency)) continue;
        if (xp.read_ulong("max_compute_units", max_compute_units)) continue;
        if (read_text_field(xp, "opencl_platform_version", opencl_platform_version,
                            sizeof(opencl_platform_version))) {
            continue;
        }
        if (read_text_field(xp, "opencl_device_version", opencl_device_version,
                            sizeof(opencl_device_version))) {
            continue;
        }
        if (read_text_field(xp, "opencl_driver_version", opencl_driver_version,
                            sizeof(opencl_driver_version))) {
            continue;
        }
        if (xp.read_int("device_num", device_num)) continue;
        if (xp.read_int("opencl_device_index", opencl_device_index)) continue;
        if (xp.read_double("peak_flops", peak_flops)) continue;
        if (xp.read_double("opencl_available_ram", opencl_available_ram)) continue;
        if (xp.read_bool("warn_bad_cuda", warn_bad_cuda)) continue;
    }
    return ERR_XML_PARSE;
}

// The 32-bit values are printed through unsigned long and the 64-bit ones
// through unsigned long long, so the text is the same on 32- and 64-bit builds.
void OPENCL_DEVICE_PROP::write(TEXT_STREAM& out, const char* tag, bool include_runtime) const {
    // The tag is passed without a slash and used for both ends of the element, whereas parse wants
    // the slash: write with "dev" pairs with parse up to "/dev". The arguments must stay in the
    // order of the format lines.
    out.printf(
        "   <%s>\n"
        "      <name>%s</name>\n"
        "      <vendor>%s</vendor>\n"
        "      <vendor_id>%lu</vendor_id>\n"
        "      <available>%d</available>\n"
        "      <half_fp_config>%llu</half_fp_config>\n"
        "      <single_fp_config>%llu</single_fp_config>\n"
        "      <double_fp_config>%llu</double_fp_config>\n"
        "      <endian_little>%d</endian_little>\n"
        "      <execution_capabilities>%llu</execution_capabilities>\n"
        "      <extensions>%s</extensions>\n"
        "      <global_mem_size>%llu</global_mem_size>\n"
        "      <local_mem_size>%llu</local_mem_size>\n"
        "      <max_clock_frequency>%lu</max_clock_frequency>\n"
        "      <max_compute_units>%lu</max_compute_units>\n"
        "      <opencl_platform_version>%s</opencl_platform_version>\n"
        "      <opencl_device_version>%s</opencl_device_version>\n"
        "      <opencl_driver_version>%s</opencl_driver_version>\n",
        tag, name, vendor, (unsigned long)vendor_id, available ? 1 : 0,
        (unsigned long long)half_fp_config, (unsigned long long)single_fp_config,
        (unsigned long long)double_fp_config, endian_little ? 1 : 0,
        (unsigned long long)execution_capabilities, extensions, (unsigned long long)global_mem_size,
        (unsigned long long)local_mem_size, (unsigned long)max_clock_frequency,
        (unsigned long)max_compute_units, opencl_platform_version, opencl_device_version,
        opencl_driver_version);
    // parse accepts these elements whether or not the writer was asked for them. %f prints six
    // decimals, so 4096e9 becomes 4096000000000.000000.
    if (include_runtime) {
        out.printf(
            "      <device_num>%d</device_num>\n"
            "      <peak_flops>%f</peak_flops>\n"
            "      <opencl_available_ram>%f</opencl_available_ram>\n"
            "      <opencl_device_index>%d</opencl_device_index>\n"
            "      <warn_bad_cuda>%d</warn_bad_cuda>\n",
            device_num, peak_flops, opencl_available_ram, opencl_device_index,
            warn_bad_cuda ? 1 : 0);
    }
    out.printf("   </%s>\n", tag);
}

// Emptying the vendor needs only its first byte; the bytes behind it may keep old text.
void OPENCL_CPU_PROP::clear() {
    platform_vendor[0] = 0;
    opencl_prop.clear();
}

int OPENCL_CPU_PROP::parse(XML_READER& xp) {
    while (!xp.next_tag()) {
        if (!xp.current_is_tag) continue;
        if (xp.tag_equals("/opencl_cpu_prop")) return 0;
        if (read_text_field(xp, "platform_vendor", platform_vendor, sizeof(platform_vendor))) {
            continue;
        }
        if (xp.tag_equals("opencl_cpu_info")) {
            // The nested call consumes everything through /opencl_cpu_info, so this loop resumes
            // with the tag that follows it.
            opencl_prop.parse(xp, "/opencl_cpu_info");
            continue;
        }
    }
    return ERR_XML_PARSE;
}

void OPENCL_CPU_PROP::write(TEXT_STREAM& out) const {
    out.printf(
        "<opencl_cpu_prop>\n"
        "   <platform_vendor>%s</platform_vendor>\n",
        platform_vendor);
    // The runtime fields are left out here, so values such as peak_flops are lost when a CPU
    // platform is written and read back.
    opencl_prop.write(out, "opencl_cpu_info", false);
    out.printf("</opencl_cpu_prop>\n");
}
