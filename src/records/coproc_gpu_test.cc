// The three GPU records: their parses, the values filled in at the end of
// an element, and their writers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/text/error_codes.h"
#include "records/coproc_test_util.h"
#include "records/coprocs.h"

// The element gives neither peak_flops nor available_ram, so both have to be filled in when the
// parse meets the end tag, from figures that came earlier in the element.
TEST(CoprocNvidia, ParseComputesPeakFlopsAndAvailableRam) {
    COPROC_NVIDIA g;
    RECORD_INPUT in(
        "<coproc_cuda>\n"
        "   <count>2</count>\n"
        "   <name>GeForce GTX 580</name>\n"
        "   <have_cuda>1</have_cuda>\n"
        "   <cudaVersion>4020</cudaVersion>\n"
        "   <drvVersion>29562</drvVersion>\n"
        "   <totalGlobalMem>1610612736</totalGlobalMem>\n"
        "   <maxThreadsDim>1024 1024 64</maxThreadsDim>\n"
        "   <maxGridSize>65535 65535 65535 7</maxGridSize>\n"
        "   <clockRate>1500000</clockRate>\n"
        "   <major>2</major>\n"
        "   <minor>1</minor>\n"
        "   <multiProcessorCount>16</multiProcessorCount>\n"
        "   <pci_info><bus_id>1</bus_id><device_id>2</device_id></pci_info>\n"
        "   <pci_info><bus_id>3</bus_id><domain_id>4</domain_id></pci_info>\n"
        "</coproc_cuda>");
    ASSERT_EQ(g.parse(in.reader), 0);
    EXPECT_STREQ(g.type, "NVIDIA");
    EXPECT_EQ(g.count, 2);
    EXPECT_STREQ(g.name, "GeForce GTX 580");
    EXPECT_TRUE(g.have_cuda);
    EXPECT_EQ(g.cudaVersion, 4020);
    EXPECT_EQ(g.drvVersion, 29562);
    // Capability 2 with a nonzero minor means 48 cores and 2 operations: 2 * 48 * 1500000 * 1000 *
    // 16 = 2.304e12.
    EXPECT_DOUBLE_EQ(g.peak_flops, 2.304e12);
    EXPECT_DOUBLE_EQ(g.available_ram, 1610612736.0);
    EXPECT_EQ(g.maxThreadsDim[0], 1024);
    EXPECT_EQ(g.maxThreadsDim[2], 64);
    // The element lists four sizes; the list read stops at three, so the 7 is dropped.
    EXPECT_EQ(g.maxGridSize[2], 65535);
    // Each pci_info takes the next slot in the order of the text, whichever of its fields it
    // gives.
    EXPECT_EQ(g.pci_infos[0].bus_id, 1);
    EXPECT_EQ(g.pci_infos[0].device_id, 2);
    EXPECT_EQ(g.pci_infos[1].bus_id, 3);
    EXPECT_EQ(g.pci_infos[1].domain_id, 4);
}

// Nonzero values in the element win over derived ones; without the given 8, the RAM would become
// the 9 of totalGlobalMem.
TEST(CoprocNvidia, GivenValuesAreKept) {
    COPROC_NVIDIA g;
    RECORD_INPUT in(
        "<coproc_cuda><peak_flops>7</peak_flops><available_ram>8</available_ram>"
        "<totalGlobalMem>9</totalGlobalMem><clockRate>1000</clockRate></coproc_cuda>");
    ASSERT_EQ(g.parse(in.reader), 0);
    EXPECT_DOUBLE_EQ(g.peak_flops, 7);
    EXPECT_DOUBLE_EQ(g.available_ram, 8);
}

TEST(CoprocNvidia, PciInfoBeyondTheSlotsIsDropped) {
    // Six more elements than slots, each with its own index as bus_id, so that a value shows which
    // element filled a slot.
    std::string text = "<coproc_cuda><count>100</count>";
    for (int i = 0; i < MAX_COPROC_DEVICES + 6; i++) {
        text += "<pci_info><bus_id>" + std::to_string(i) + "</bus_id></pci_info>";
    }
    text += "<name>after</name></coproc_cuda>";
    struct {
        COPROC_NVIDIA g;
        int guard = 12345;
    } s;
    RECORD_INPUT in(text);
    ASSERT_EQ(s.g.parse(in.reader), 0);
    // The last slot keeps its own index, so none of the six extra elements was stored over it.
    EXPECT_EQ(s.g.pci_infos[MAX_COPROC_DEVICES - 1].bus_id, MAX_COPROC_DEVICES - 1);
    // The extra elements are still read to their end tags, so a field after them is found as
    // usual.
    EXPECT_STREQ(s.g.name, "after");
    EXPECT_EQ(s.guard, 12345);

    // A count beyond the slots writes each slot once.
    std::string out = written([&](TEXT_STREAM& o) { s.g.write(o, false); });
    size_t n = 0;
    for (size_t p = 0; (p = out.find("<pci_info>", p)) != std::string::npos; p++) n++;
    // Holds only while the count of 100 is at least the number of slots.
    EXPECT_EQ(n, (size_t)MAX_COPROC_DEVICES);
    // The last slot is written too; the literal 63 needs at least 64 slots.
    EXPECT_NE(out.find("   <bus_id>63</bus_id>\n"), std::string::npos);
}

TEST(CoprocGpu, FailedOpenclDataFailsTheElementAtOnce) {
    // The OpenCL block ends the input with an item too long to read; the GPU
    // parse must not go on and find its own end tag behind it.
    const std::string too_long(5000, 'x');
    for (const char* gpu : {"coproc_cuda", "coproc_ati", "coproc_intel_gpu"}) {
        // The text is complete apart from the length of the name, with both end tags in place, so
        // the error has to come from the unreadable item.
        std::string text = std::string("<") + gpu + "><coproc_opencl><name>" + too_long +
                           "</name></coproc_opencl></" + gpu + ">";
        COPROC_NVIDIA n;
        COPROC_ATI a;
        COPROC_INTEL i;
        RECORD_INPUT in(text);
        int retval = !strcmp(gpu, "coproc_cuda")  ? n.parse(in.reader)
                     : !strcmp(gpu, "coproc_ati") ? a.parse(in.reader)
                                                  : i.parse(in.reader);
        EXPECT_EQ(retval, ERR_XML_PARSE) << gpu;
    }
}

TEST(CoprocAti, ParseDerivesVersionAndRam) {
    COPROC_ATI g;
    RECORD_INPUT in(
        "<coproc_ati>\n"
        "   <count>1</count>\n"
        "   <name>Cypress</name>\n"
        "   <have_cal>1</have_cal>\n"
        "   <CALVersion>1.4.1848</CALVersion>\n"
        "   <localRAM>1024</localRAM>\n"
        "   <engineClock>4000000000</engineClock>\n"
        "   <numberOfSIMD>20</numberOfSIMD>\n"
        "   <wavefrontSize>64</wavefrontSize>\n"
        "   <doublePrecision>1</doublePrecision>\n"
        "   <atirt_detected/>\n"
        "</coproc_ati>");
    ASSERT_EQ(g.parse(in.reader), 0);
    EXPECT_STREQ(g.type, "ATI");
    EXPECT_TRUE(g.have_cal);
    EXPECT_EQ(g.version_num, 10041848);
    // localRAM counts units of 1048576 bytes: 1024 * 1048576 = 1073741824.
    EXPECT_DOUBLE_EQ(g.available_ram, 1073741824.0);
    // Above 2147483647, so this field has to be read and kept as unsigned.
    EXPECT_EQ(g.engineClock, 4000000000u);
    EXPECT_TRUE(g.doublePrecision);
    EXPECT_TRUE(g.atirt_detected);
    EXPECT_FALSE(g.amdrt_detected);
    // 20 * 64 * 5 * 4e9 = 2.56e13 wraps in 32 bits to 1994915840.
    EXPECT_DOUBLE_EQ(g.peak_flops, 1994915840.0 * 1e6);
}

// The fields are set by hand, not parsed, so the test covers the writer alone. The whole text is
// compared, which fixes the order of the elements, their indents and the six decimals of each
// double.
TEST(CoprocAti, WriteGivesTheFixedText) {
    COPROC_ATI g;
    g.count = 1;
    strcpy(g.name, "Cypress");
    g.available_ram = 1024;
    g.have_cal = true;
    g.peak_flops = 2.5;
    strcpy(g.CALVersion, "1.4.1848");
    g.target = 8;
    g.localRAM = 1024;
    g.engineClock = 4000000000u;
    g.wavefrontSize = 64;
    g.numberOfSIMD = 20;
    g.doublePrecision = true;
    g.maxResource2DHeight = 8192;
    g.amdrt_detected = true;
    g.req_secs = 3;
    // atirt_detected is false and leaves no line, whereas amdrt_detected gives an empty element;
    // with have_opencl false there is no coproc_opencl block either.
    EXPECT_EQ(written([&](TEXT_STREAM& out) { g.write(out, true); }),
              "<coproc_ati>\n"
              "   <count>1</count>\n"
              "   <name>Cypress</name>\n"
              "   <available_ram>1024.000000</available_ram>\n"
              "   <have_cal>1</have_cal>\n"
              "   <have_opencl>0</have_opencl>\n"
              "   <req_secs>3.000000</req_secs>\n"
              "   <req_instances>0.000000</req_instances>\n"
              "   <estimated_delay>0.000000</estimated_delay>\n"
              "   <peak_flops>2.500000</peak_flops>\n"
              "   <CALVersion>1.4.1848</CALVersion>\n"
              "   <target>8</target>\n"
              "   <localRAM>1024</localRAM>\n"
              "   <uncachedRemoteRAM>0</uncachedRemoteRAM>\n"
              "   <cachedRemoteRAM>0</cachedRemoteRAM>\n"
              "   <engineClock>4000000000</engineClock>\n"
              "   <memoryClock>0</memoryClock>\n"
              "   <wavefrontSize>64</wavefrontSize>\n"
              "   <numberOfSIMD>20</numberOfSIMD>\n"
              "   <doublePrecision>1</doublePrecision>\n"
              "   <pitch_alignment>0</pitch_alignment>\n"
              "   <surface_alignment>0</surface_alignment>\n"
              "   <maxResource1DWidth>0</maxResource1DWidth>\n"
              "   <maxResource2DWidth>0</maxResource2DWidth>\n"
              "   <maxResource2DHeight>8192</maxResource2DHeight>\n"
              "    <amdrt_detected/>\n"
              "</coproc_ati>\n");
}

TEST(CoprocNvidia, WriteGivesTheFixedText) {
    COPROC_NVIDIA g;
    g.count = 1;
    strcpy(g.name, "GTX");
    g.available_ram = 2048;
    g.have_cuda = true;
    g.have_opencl = true;
    strcpy(g.opencl_prop.name, "cl");
    g.peak_flops = 1e9;
    g.cudaVersion = 4020;
    g.drvVersion = 29562;
    g.totalGlobalMem = 2048;
    g.sharedMemPerBlock = 49152;
    g.regsPerBlock = 32768;
    g.warpSize = 32;
    g.memPitch = 1;
    g.maxThreadsPerBlock = 1024;
    // Three different values, so that a swapped or repeated index would show in the text.
    g.maxThreadsDim[0] = 1024, g.maxThreadsDim[1] = 512, g.maxThreadsDim[2] = 64;
    g.maxGridSize[0] = 65535, g.maxGridSize[1] = 65534, g.maxGridSize[2] = 1;
    g.clockRate = 1500000;
    g.totalConstMem = 65536;
    g.major = 2;
    g.minor = 1;
    g.textureAlignment = 512;
    g.deviceOverlap = 1;
    g.multiProcessorCount = 16;
    g.pci_infos[0].bus_id = 5;
    g.pci_infos[0].device_id = 6;
    g.pci_infos[0].domain_id = 7;
    std::string text = written([&](TEXT_STREAM& out) { g.write(out, false); });
    // Only the start and the end of the text are fixed; the rest of the OpenCL block lies between
    // them and isn't compared here.
    const std::string head =
        "<coproc_cuda>\n"
        "   <count>1</count>\n"
        "   <name>GTX</name>\n"
        "   <available_ram>2048.000000</available_ram>\n"
        "   <have_cuda>1</have_cuda>\n"
        "   <have_opencl>1</have_opencl>\n"
        "   <peak_flops>1000000000.000000</peak_flops>\n"
        "   <cudaVersion>4020</cudaVersion>\n"
        "   <drvVersion>29562</drvVersion>\n"
        "   <totalGlobalMem>2048.000000</totalGlobalMem>\n"
        "   <sharedMemPerBlock>49152.000000</sharedMemPerBlock>\n"
        "   <regsPerBlock>32768</regsPerBlock>\n"
        "   <warpSize>32</warpSize>\n"
        "   <memPitch>1.000000</memPitch>\n"
        "   <maxThreadsPerBlock>1024</maxThreadsPerBlock>\n"
        "   <maxThreadsDim>1024 512 64</maxThreadsDim>\n"
        "   <maxGridSize>65535 65534 1</maxGridSize>\n"
        "   <clockRate>1500000</clockRate>\n"
        "   <totalConstMem>65536.000000</totalConstMem>\n"
        "   <major>2</major>\n"
        "   <minor>1</minor>\n"
        "   <textureAlignment>512.000000</textureAlignment>\n"
        "   <deviceOverlap>1</deviceOverlap>\n"
        "   <multiProcessorCount>16</multiProcessorCount>\n"
        "   <coproc_opencl>\n"
        "      <name>cl</name>\n";
    const std::string tail =
        "   </coproc_opencl>\n"
        "<pci_info>\n"
        "   <bus_id>5</bus_id>\n"
        "   <device_id>6</device_id>\n"
        "   <domain_id>7</domain_id>\n"
        "</pci_info>\n"
        "</coproc_cuda>\n";
    // Has to come before the cuts: with a text shorter than the tail, the unsigned difference
    // would wrap and substr would throw. It also shows that something lies between head and tail.
    ASSERT_GT(text.size(), head.size() + tail.size());
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    // With the request lines, and without the PCI locations.
    std::string request = written([&](TEXT_STREAM& out) { g.write(out, true); });
    // The request lines belong between have_opencl and peak_flops; the neighbours are part of the
    // searched text to pin that place.
    EXPECT_NE(request.find("   <have_opencl>1</have_opencl>\n"
                           "   <req_secs>0.000000</req_secs>\n"
                           "   <req_instances>0.000000</req_instances>\n"
                           "   <estimated_delay>0.000000</estimated_delay>\n"
                           "   <peak_flops>"),
              std::string::npos);
    EXPECT_EQ(request.find("<pci_info>"), std::string::npos);
}

// Parses a record and writes the same one again, so the values derived at the end tag show up in
// the output.
TEST(CoprocIntel, ParseAndWrite) {
    COPROC_INTEL g;
    RECORD_INPUT in(
        "<coproc_intel_gpu>\n"
        "   <count>1</count>\n"
        "   <name>HD Graphics 4000</name>\n"
        "   <version>OpenCL 1.2</version>\n"
        "   <have_opencl>1</have_opencl>\n"
        "   <coproc_opencl>\n"
        "      <global_mem_size>1073741824</global_mem_size>\n"
        "      <max_compute_units>16</max_compute_units>\n"
        "      <max_clock_frequency>1150</max_clock_frequency>\n"
        "   </coproc_opencl>\n"
        "</coproc_intel_gpu>");
    ASSERT_EQ(g.parse(in.reader), 0);
    EXPECT_STREQ(g.type, "intel_gpu");
    EXPECT_STREQ(g.version, "OpenCL 1.2");
    // This record has no memory figure of its own and takes global_mem_size from the OpenCL block.
    EXPECT_DOUBLE_EQ(g.available_ram, 1073741824.0);
    // Units times MHz times 8 gives 147200, well inside 32 bits, and the factor 1e6 makes it
    // 1.472e11.
    EXPECT_DOUBLE_EQ(g.peak_flops, 16 * 1150 * 8 * 1e6);

    // Leaves out the OpenCL block, so that the whole text can be given here; the OpenCL data
    // itself stays in the record.
    g.have_opencl = false;
    EXPECT_EQ(written([&](TEXT_STREAM& out) { g.write(out, false); }),
              "<coproc_intel_gpu>\n"
              "   <count>1</count>\n"
              "   <name>HD Graphics 4000</name>\n"
              "   <available_ram>1073741824.000000</available_ram>\n"
              "   <have_opencl>0</have_opencl>\n"
              "   <peak_flops>147200000000.000000</peak_flops>\n"
              "   <version>OpenCL 1.2</version>\n"
              "</coproc_intel_gpu>\n");
}

// Each row sets the inputs of all three estimates and gives the speed expected of each record.
// NVIDIA and ATI use the device's own figures first, then the OpenCL ones; Intel starts with the
// OpenCL ones. The last resort is 5e10, or 4.5e10 for Intel, and a product of zero or less ends
// there too.
TEST(CoprocGpu, PeakFlopsWhenNotGiven) {
    const struct {
        const char* what;
        // clock_rate is multiplied by 1000, so 1000000 stands for 1e9 per second. A nonzero clock
        // selects this estimate even when it is negative; the product is then below zero and gives
        // way to the fallback.
        int clock_rate, major, minor, mp_count;  // NVIDIA
        // A nonzero simd alone selects the ATI estimate, so the row with units but no clock ends
        // in the fallback.
        int simd, wavefront;                     // ATI
        unsigned engine_clock;
        // With 12 units at 1000 MHz the factors 16, 80 and 8 give 1.92e11, 9.6e11 and 9.6e10.
        uint32_t units, mhz;  // OpenCL
        double nvidia, ati, intel;
    } cases[] = {
        {"capability 1", 1000000, 1, 0, 2, 0, 0, 0, 0, 0, 3 * 8 * 1e9 * 2, 5e10, 4.5e10},
        {"capability 2.0", 1000000, 2, 0, 2, 0, 0, 0, 0, 0, 2 * 32 * 1e9 * 2, 5e10, 4.5e10},
        {"capability 3", 1000000, 3, 5, 2, 0, 0, 0, 0, 0, 2 * 192 * 1e9 * 2, 5e10, 4.5e10},
        {"capability 5", 1000000, 5, 0, 2, 0, 0, 0, 0, 0, 2 * 128 * 1e9 * 2, 5e10, 4.5e10},
        {"no multiprocessors", 1000000, 2, 1, 0, 0, 0, 0, 0, 0, 5e10, 5e10, 4.5e10},
        {"negative clock", -5, 2, 1, 4, 0, 0, 0, 0, 0, 5e10, 5e10, 4.5e10},
        {"ATI units", 0, 0, 0, 0, 10, 64, 850, 0, 0, 5e10, 10 * 64 * 5 * 850 * 1e6, 4.5e10},
        {"ATI without clock", 0, 0, 0, 0, 10, 64, 0, 0, 0, 5e10, 5e10, 4.5e10},
        {"OpenCL", 0, 0, 0, 0, 0, 0, 0, 12, 1000, 12 * 1000 * 16 * 1e6, 12 * 1000 * 80 * 1e6,
         12 * 1000 * 8 * 1e6},
        // 65536 * 65536 wraps to 0 in 32 bits: the fallbacks.
        {"OpenCL wraps to 0", 0, 0, 0, 0, 0, 0, 0, 65536, 65536, 5e10, 5e10, 4.5e10},
        // 2^26 * 80 is 5 * 2^30, which is 2^30 in 32 bits.
        {"OpenCL wraps", 0, 0, 0, 0, 0, 0, 0, 1u << 26, 1, 1073741824.0 * 1e6, 1073741824.0 * 1e6,
         536870912.0 * 1e6},
    };
    for (const auto& c : cases) {
        // New records in each round, so that no value of an earlier row is left in them.
        COPROC_NVIDIA n;
        n.clockRate = c.clock_rate;
        n.major = c.major;
        n.minor = c.minor;
        n.multiProcessorCount = c.mp_count;
        COPROC_ATI a;
        a.numberOfSIMD = c.simd;
        a.wavefrontSize = c.wavefront;
        a.engineClock = c.engine_clock;
        COPROC_INTEL i;
        // The casts give the list one element type, which the deduction needs; the OpenCL data is
        // reached through the common base class.
        for (COPROC* p : {(COPROC*)&n, (COPROC*)&a, (COPROC*)&i}) {
            p->opencl_prop.max_compute_units = c.units;
            p->opencl_prop.max_clock_frequency = c.mhz;
        }
        // Called directly and not through parse, which would skip the estimate if peak_flops were
        // nonzero.
        n.set_peak_flops();
        a.set_peak_flops();
        i.set_peak_flops();
        EXPECT_DOUBLE_EQ(n.peak_flops, c.nvidia) << c.what;
        EXPECT_DOUBLE_EQ(a.peak_flops, c.ati) << c.what;
        // In the last row 2^26 * 8 is 2^29 = 536870912 and fits, so Intel gets its full product
        // where ATI wraps.
        EXPECT_DOUBLE_EQ(i.peak_flops, c.intel) << c.what;
    }
}
