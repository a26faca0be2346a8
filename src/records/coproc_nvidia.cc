// The NVIDIA GPU record (element coproc_cuda).
#include <cstring>

#include "lib/text/error_codes.h"
#include "lib/text/strings.h"
#include "lib/text/text_stream.h"
#include "lib/xml/xml_reader.h"
#include "records/coproc_fields.h"
#include "records/coproc_type.h"
#include "records/coprocs.h"

// The base part is reset first and type set after it, so the type text holds whatever the base
// reset does to that field.
void COPROC_NVIDIA::clear() {
    COPROC::clear();
    strlcpy(type, type_text(PROC_TYPE_NVIDIA_GPU), sizeof(type));
    cudaVersion = 0;
    drvVersion = 0;
    name[0] = 0;
    totalGlobalMem = 0;
    sharedMemPerBlock = 0;
    regsPerBlock = 0;
    warpSize = 0;
    memPitch = 0;
    maxThreadsPerBlock = 0;
    memset(maxThreadsDim, 0, sizeof(maxThreadsDim));
    memset(maxGridSize, 0, sizeof(maxGridSize));
    clockRate = 0;
    totalConstMem = 0;
    major = 0;
    minor = 0;
    textureAlignment = 0;
    deviceOverlap = 0;
    multiProcessorCount = 0;
}

// The reader stands behind the start tag. Each round offers the current tag to one reader after
// another until one takes it; an unknown tag falls through and is passed over. Nothing is cleared
// first, so a field that is absent keeps its earlier value.
int COPROC_NVIDIA::parse(XML_READER& xp) {
    // pci_info elements fill the slots in order; those beyond the last slot
    // are read into a scratch record and dropped.
    int npci = 0;
    while (!xp.next_tag()) {
        if (!xp.current_is_tag) continue;
        if (xp.tag_equals("/coproc_cuda")) {
            // Zero stands for not given. The estimate needs clockRate, major, minor and
            // multiProcessorCount, which may come in any order, so it has to wait for the end tag:
            // 1500000, 2, 1 and 16 give 2 * 48 * 1.5e9 * 16 = 2.304e12.
            if (peak_flops == 0) set_peak_flops();
            if (available_ram == 0) available_ram = totalGlobalMem;
            return 0;
        }
        if (read_gpu_field(xp)) continue;
        if (xp.read_bool("have_cuda", have_cuda)) continue;
        if (xp.read_int("cudaVersion", cudaVersion)) continue;
        if (xp.read_int("drvVersion", drvVersion)) continue;
        if (read_text_field(xp, "name", name, sizeof(name))) continue;
        // Memory sizes are doubles, so byte counts above the int range fit.
        if (xp.read_double("totalGlobalMem", totalGlobalMem)) continue;
        if (xp.read_double("sharedMemPerBlock", sharedMemPerBlock)) continue;
        if (xp.read_int("regsPerBlock", regsPerBlock)) continue;
        if (xp.read_int("warpSize", warpSize)) continue;
        if (xp.read_double("memPitch", memPitch)) continue;
        if (xp.read_int("maxThreadsPerBlock", maxThreadsPerBlock)) continue;
        // At most three numbers are stored; a fourth in the text is dropped, which keeps the read
        // inside the array.
        if (read_int_list(xp, "maxThreadsDim", maxThreadsDim, 3)) continue;
        if (read_int_list(xp, "maxGridSize", maxGridSize, 3)) continue;
        if (xp.read_int("clockRate", clockRate)) continue;
        if (xp.read_double("totalConstMem", totalConstMem)) continue;
        if (xp.read_int("major", major)) continue;
        if (xp.read_int("minor", minor)) continue;
        if (xp.read_double("textureAlignment", textureAlignment)) continue;
        if (xp.read_int("deviceOverlap", deviceOverlap)) continue;
        if (xp.read_int("multiProcessorCount", multiProcessorCount)) continue;
        if (xp.tag_equals("pci_info")) {
            PCI_INFO scratch;
            // Even with the slots full the element has to be read to its end tag, or its inner
            // tags would come up in this loop.
            PCI_INFO& slot = npci < MAX_COPROC_DEVICES ? pci_infos[npci] : scratch;
            // A slot counts as used only after a good parse, so the next element takes over the
            // slot of a failed one.
            if (slot.parse(xp) == 0) npci++;
            continue;
        }
        if (xp.tag_equals("coproc_opencl")) {
            int retval = opencl_prop.parse(xp, "/coproc_opencl");
            // The loop must not go on, as it could find the end tag behind the damaged block and
            // return success.
            if (retval) return retval;
            continue;
        }
    }
    // Reached when next_tag reports the end before /coproc_cuda was seen.
    return ERR_XML_PARSE;
}

// include_request picks between two forms: with it come the request values, without it the PCI
// locations at the end.
void COPROC_NVIDIA::write(TEXT_STREAM& out, bool include_request) const {
    out.printf(
        "<coproc_cuda>\n"
        "   <count>%d</count>\n"
        "   <name>%s</name>\n"
        "   <available_ram>%f</available_ram>\n"
        "   <have_cuda>%d</have_cuda>\n"
        "   <have_opencl>%d</have_opencl>\n",
        count, name, available_ram, have_cuda ? 1 : 0, have_opencl ? 1 : 0);
    if (include_request) write_request(out);
    out.printf(
        "   <peak_flops>%f</peak_flops>\n"
        "   <cudaVersion>%d</cudaVersion>\n"
        "   <drvVersion>%d</drvVersion>\n"
        "   <totalGlobalMem>%f</totalGlobalMem>\n"
        "   <sharedMemPerBlock>%f</sharedMemPerBlock>\n"
        "   <regsPerBlock>%d</regsPerBlock>\n"
        "   <warpSize>%d</warpSize>\n"
        "   <memPitch>%f</memPitch>\n"
        "   <maxThreadsPerBlock>%d</maxThreadsPerBlock>\n"
        "   <maxThreadsDim>%d %d %d</maxThreadsDim>\n"
        "   <maxGridSize>%d %d %d</maxGridSize>\n"
        "   <clockRate>%d</clockRate>\n"
        "   <totalConstMem>%f</totalConstMem>\n"
        "   <major>%d</major>\n"
        "   <minor>%d</minor>\n"
        "   <textureAlignment>%f</textureAlignment>\n"
        "   <deviceOverlap>%d</deviceOverlap>\n"
        "   <multiProcessorCount>%d</multiProcessorCount>\n",
        peak_flops, cudaVersion, drvVersion, totalGlobalMem, sharedMemPerBlock, regsPerBlock,
        warpSize, memPitch, maxThreadsPerBlock, maxThreadsDim[0], maxThreadsDim[1],
        maxThreadsDim[2], maxGridSize[0], maxGridSize[1], maxGridSize[2], clockRate, totalConstMem,
        major, minor, textureAlignment, deviceOverlap, multiProcessorCount);
    write_opencl(out);
    if (!include_request) {
        // One per device, but never more than there are slots.
        int n = count < MAX_COPROC_DEVICES ? count : MAX_COPROC_DEVICES;
        // A count of 2 writes slots 0 and 1; a count of zero or less writes none.
        for (int i = 0; i < n; i++) {
            out.printf(
                "<pci_info>\n"
                "   <bus_id>%d</bus_id>\n"
                "   <device_id>%d</device_id>\n"
                "   <domain_id>%d</domain_id>\n"
                "</pci_info>\n",
                pci_infos[i].bus_id, pci_infos[i].device_id, pci_infos[i].domain_id);
        }
    }
    out.printf("</coproc_cuda>\n");
}
