// The AMD/ATI GPU record (element coproc_ati).
#include <cstring>

#include "lib/text/error_codes.h"
#include "lib/text/strings.h"
#include "lib/text/text_stream.h"
#include "lib/xml/xml_reader.h"
#include "records/coproc_fields.h"
#include "records/coproc_type.h"
#include "records/coprocs.h"

// The shared part is cleared first because that empties type, which is then set to the AMD name;
// in the other order the type would be lost.
void COPROC_ATI::clear() {
    COPROC::clear();
    strlcpy(type, type_text(PROC_TYPE_AMD_GPU), sizeof(type));
    name[0] = 0;
    CALVersion[0] = 0;
    version_num = 0;
    atirt_detected = false;
    amdrt_detected = false;
    target = 0;
    localRAM = 0;
    uncachedRemoteRAM = 0;
    cachedRemoteRAM = 0;
    engineClock = 0;
    memoryClock = 0;
    wavefrontSize = 0;
    numberOfSIMD = 0;
    doublePrecision = false;
    pitch_alignment = 0;
    surface_alignment = 0;
    maxResource1DWidth = 0;
    maxResource2DWidth = 0;
    maxResource2DHeight = 0;
}

// Fills the record without clearing it first, so an element that is absent leaves the old value.
// Derived values are worked out only at the end tag, since the elements they depend on may come in
// any order.
int COPROC_ATI::parse(XML_READER& xp) {
    while (!xp.next_tag()) {
        if (!xp.current_is_tag) continue;
        if (xp.tag_equals("/coproc_ati")) {
            // "1.4.1848" gives 1 * 10000000 + 4 * 10000 + 1848 = 10041848. A text that does not
            // parse leaves version_num as it was.
            cal_version_num(CALVersion, version_num);
            // Zero stands for "not given" here and on the next line, so a value read from the
            // input is kept.
            if (peak_flops == 0) set_peak_flops();
            // localRAM counts units of 1048576 bytes. The double factor keeps the product out of
            // int arithmetic: 4096 gives 4294967296, too large for 32 bits.
            if (available_ram == 0) available_ram = localRAM * 1048576.0;
            return 0;
        }
        if (read_gpu_field(xp)) continue;
        if (xp.read_bool("have_cal", have_cal)) continue;
        if (read_text_field(xp, "name", name, sizeof(name))) continue;
        if (read_text_field(xp, "CALVersion", CALVersion, sizeof(CALVersion))) continue;
        if (xp.read_bool("atirt_detected", atirt_detected)) continue;
        if (xp.read_bool("amdrt_detected", amdrt_detected)) continue;
        if (xp.read_int("target", target)) continue;
        if (xp.read_int("localRAM", localRAM)) continue;
        if (xp.read_int("uncachedRemoteRAM", uncachedRemoteRAM)) continue;
        if (xp.read_int("cachedRemoteRAM", cachedRemoteRAM)) continue;
        // read_ulong fills a uint32_t, so the value goes through a local before it is stored.
        uint32_t clock;
        if (xp.read_ulong("engineClock", clock)) {
            engineClock = clock;
            continue;
        }
        if (xp.read_int("memoryClock", memoryClock)) continue;
        if (xp.read_int("wavefrontSize", wavefrontSize)) continue;
        if (xp.read_int("numberOfSIMD", numberOfSIMD)) continue;
        if (xp.read_bool("doublePrecision", doublePrecision)) continue;
        if (xp.read_int("pitch_alignment", pitch_alignment)) continue;
        if (xp.read_int("surface_alignment", surface_alignment)) continue;
        if (xp.read_int("maxResource1DWidth", maxResource1DWidth)) continue;
        if (xp.read_int("maxResource2DWidth", maxResource2DWidth)) continue;
        if (xp.read_int("maxResource2DHeight", maxResource2DHeight)) continue;
        if (xp.tag_equals("coproc_opencl")) {
            // The nested block is read up to its own end tag, so its elements are not mistaken for
            // fields of this record. An error ends the whole parse, with the fields read so far
            // left in place.
            int retval = opencl_prop.parse(xp, "/coproc_opencl");
            if (retval) return retval;
            continue;
        }
    }
    return ERR_XML_PARSE;
}

// Writes the elements in a fixed order that parse does not depend on. version_num is left out
// because parse derives it again from CALVersion.
void COPROC_ATI::write(TEXT_STREAM& out, bool include_request) const {
    out.printf(
        "<coproc_ati>\n"
        "   <count>%d</count>\n"
        "   <name>%s</name>\n"
        "   <available_ram>%f</available_ram>\n"
        "   <have_cal>%d</have_cal>\n"
        "   <have_opencl>%d</have_opencl>\n",
        count, name, available_ram, have_cal ? 1 : 0, have_opencl ? 1 : 0);
    if (include_request) write_request(out);
    out.printf(
        "   <peak_flops>%f</peak_flops>\n"
        "   <CALVersion>%s</CALVersion>\n"
        "   <target>%d</target>\n"
        "   <localRAM>%d</localRAM>\n"
        "   <uncachedRemoteRAM>%d</uncachedRemoteRAM>\n"
        "   <cachedRemoteRAM>%d</cachedRemoteRAM>\n"
        "   <engineClock>%u</engineClock>\n"
        "   <memoryClock>%d</memoryClock>\n"
        "   <wavefrontSize>%d</wavefrontSize>\n"
        "   <numberOfSIMD>%d</numberOfSIMD>\n"
        "   <doublePrecision>%d</doublePrecision>\n"
        "   <pitch_alignment>%d</pitch_alignment>\n"
        "   <surface_alignment>%d</surface_alignment>\n"
        "   <maxResource1DWidth>%d</maxResource1DWidth>\n"
        "   <maxResource2DWidth>%d</maxResource2DWidth>\n"
        "   <maxResource2DHeight>%d</maxResource2DHeight>\n",
        peak_flops, CALVersion, target, localRAM, uncachedRemoteRAM, cachedRemoteRAM, engineClock,
        memoryClock, wavefrontSize, numberOfSIMD, doublePrecision ? 1 : 0, pitch_alignment,
        surface_alignment, maxResource1DWidth, maxResource2DWidth, maxResource2DHeight);
    // These flags are written as empty elements and only when set; absence means false for a
    // reader that starts from a cleared record.
    if (atirt_detected) out.printf("    <atirt_detected/>\n");
    if (amdrt_detected) out.printf("    <amdrt_detected/>\n");
    write_opencl(out);
    out.printf("</coproc_ati>\n");
}
