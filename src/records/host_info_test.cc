// The host record: parse, write and the benchmark file.
#include "records/host_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/text/error_codes.h"
#include "records/coproc_test_util.h"
#include "support/temp_dir_test.h"

namespace {

// Adds both host_info tags around body, so the end tag is always there. A case about a missing end
// tag has to build its own input.
int parse(HOST_INFO& h, const std::string& body, bool benchmarks_only = false) {
    RECORD_INPUT in("<host_info>" + body + "</host_info>");
    return h.parse(in.reader, benchmarks_only);
}

// By default everything is written, network identity and coprocs included; the tests that leave
// parts out pass false.
std::string text_of(const HOST_INFO& h, bool net = true, bool coprocs = true) {
    return written([&](TEXT_STREAM& out) { h.write(out, net, coprocs); });
}

// The texts are chosen for what parsing must make of them. The ampersand in the vendor has to
// survive escaping. The device version carries two numbers that the round-trip test expects back
// in derived fields: 1.2 as 1 * 100 + 2 = 102, and 1084.4 as 108440, a hundred times the value.
void fill_opencl(OPENCL_DEVICE_PROP& p, const char* name, uint32_t units) {
    strcpy(p.name, name);
    strcpy(p.vendor, "Vendor & Co");
    p.vendor_id = 4318;
    p.available = true;
    p.single_fp_config = 191;
    p.double_fp_config = 63;
    p.endian_little = true;
    p.execution_capabilities = 1;
    strcpy(p.extensions, "cl_khr_fp64");
    // Six times 2^30, more than 32 bits can hold, so a read that narrows the value would show.
    p.global_mem_size = 6442450944ull;
    p.local_mem_size = 49152;
    p.max_clock_frequency = 1500;
    p.max_compute_units = units;
    strcpy(p.opencl_platform_version, "OpenCL 3.0 CUDA 12.2.140");
    strcpy(p.opencl_device_version, "OpenCL 1.2 AMD-APP (1084.4)");
    strcpy(p.opencl_driver_version, "535.104");
}

// A host with every part the record nests.
void fill_host(HOST_INFO& h) {
    h.timezone = 3600;
    strcpy(h.domain_name, "node1.example.org");
    strcpy(h.ip_addr, "192.0.2.7");
    strcpy(h.host_cpid, "0123456789abcdef0123456789abcdef");
    h.p_ncpus = 8;
    strcpy(h.p_vendor, "GenuineIntel");
    // The angle brackets would read as a tag if the model were written without escaping.
    strcpy(h.p_model, "Intel(R) Core(TM) i7 <3770> @ 3.40GHz");
    strcpy(h.p_features, "fpu vme sse2 vmx");
    h.p_fpops = 3.5e9;
    h.p_iops = 1.25e10;
    h.p_membw = 1e9;
    h.p_calculated = 1700000000;
    h.p_vm_extensions_disabled = true;
    h.m_nbytes = 17179869184.0;
    h.m_cache = 8388608;
    h.m_swap = 2147483648.0;
    h.d_total = 500107862016.0;
    h.d_free = 250053931008.0;
    strcpy(h.os_name, "Linux Ubuntu");
    strcpy(h.os_version, "Ubuntu 22.04 [6.5.0|libc 2.35]");
    // product_name and mac_address are not set here, so write leaves both elements out of the
    // text.
    strcpy(h.virtualbox_version, "7.0.12");

    COPROCS& c = h.coprocs;
    // HOST_INFO::clear does not touch coprocs, so they get a clear of their own before being
    // filled.
    c.clear();
    strcpy(c.coprocs[0].type, "CPU");
    COPROC_NVIDIA& n = c.nvidia;
    n.count = 2;
    strcpy(n.name, "NVIDIA GeForce GTX 1080");
    n.available_ram = 8589934592.0;
    n.have_cuda = true;
    n.have_opencl = true;
    n.peak_flops = 8.8e12;
    n.cudaVersion = 12020;
    n.drvVersion = 53510;
    n.totalGlobalMem = 8589934592.0;
    n.maxThreadsDim[0] = 1024, n.maxThreadsDim[1] = 1024, n.maxThreadsDim[2] = 64;
    n.maxGridSize[0] = 2147483647, n.maxGridSize[1] = 65535, n.maxGridSize[2] = 65535;
    n.clockRate = 1733000;
    n.major = 6;
    n.minor = 1;
    n.multiProcessorCount = 20;
    // One entry for each of the two devices that count announces. The second differs in bus,
    // device and domain, so values that end up with the wrong device would be noticed.
    n.pci_infos[0].bus_id = 1;
    n.pci_infos[1].bus_id = 2;
    n.pci_infos[1].device_id = 3;
    n.pci_infos[1].domain_id = 4;
    fill_opencl(n.opencl_prop, "GTX 1080", 20);
    COPROC_ATI& a = c.ati;
    a.count = 1;
    strcpy(a.name, "Tahiti");
    a.available_ram = 3221225472.0;
    a.have_cal = true;
    a.have_opencl = true;
    a.peak_flops = 4.1e12;
    // The round-trip test expects this text back as version_num 10041848, which is 1 * 10000000 +
    // 4 * 10000 + 1848.
    strcpy(a.CALVersion, "1.4.1848");
    a.localRAM = 3072;
    a.engineClock = 925;
    a.numberOfSIMD = 32;
    a.wavefrontSize = 64;
    a.doublePrecision = true;
    a.atirt_detected = true;
    a.amdrt_detected = true;
    fill_opencl(a.opencl_prop, "Tahiti", 32);
    COPROC_INTEL& i = c.intel_gpu;
    i.count = 1;
    strcpy(i.name, "Intel(R) HD Graphics 4000");
    i.available_ram = 1073741824.0;
    i.have_opencl = true;
    i.peak_flops = 1.472e11;
    strcpy(i.version, "1.2");
    fill_opencl(i.opencl_prop, "HD 4000", 16);
    // The table entries are copies of the common COPROC part of each vendor record. They have to
    // be made after the records are filled: a later change to n, a or i would not reach the table.
    c.coprocs[1] = static_cast<const COPROC&>(n);
    c.coprocs[2] = static_cast<const COPROC&>(a);
    c.coprocs[3] = static_cast<const COPROC&>(i);
    // An entry with no vendor record behind it, known only by its type and count.
    strcpy(c.coprocs[4].type, "miner_asic");
    c.coprocs[4].count = 3;
    // Counts the table entries in use, 0 to 4, with the CPU entry included.
    c.n_rsc = 5;

    // Set by hand, since write puts out only as many opencl_cpu_prop entries as this says.
    h.num_opencl_cpu_props = 2;
    strcpy(h.opencl_cpu_prop[0].platform_vendor, "Intel(R) Corporation");
    fill_opencl(h.opencl_cpu_prop[0].opencl_prop, "Core i7", 8);
    strcpy(h.opencl_cpu_prop[1].platform_vendor, "Portable Computing Language");
    fill_opencl(h.opencl_cpu_prop[1].opencl_prop, "pthread", 8);
}

}  // namespace

// Writes a full host, parses the text into a fresh record and writes that again. Equal texts show
// that nothing written was lost or changed on the way, but a field that write never put out would
// go unnoticed, so the values checked afterwards are compared with literals.
TEST(HostInfo, WriteThenParseKeepsEveryWrittenField) {
    HOST_INFO h;
    fill_host(h);
    std::string text = text_of(h);

    HOST_INFO back;
    RECORD_INPUT in(text);
    ASSERT_EQ(back.parse(in.reader), 0);
    EXPECT_EQ(text_of(back), text);

    EXPECT_STREQ(back.domain_name, "node1.example.org");
    EXPECT_STREQ(back.p_model, "Intel(R) Core(TM) i7 <3770> @ 3.40GHz");
    EXPECT_TRUE(back.p_vm_extensions_disabled);
    ASSERT_EQ(back.coprocs.n_rsc, 5);
    EXPECT_STREQ(back.coprocs.coprocs[1].type, "NVIDIA");
    EXPECT_STREQ(back.coprocs.coprocs[2].type, "ATI");
    EXPECT_STREQ(back.coprocs.coprocs[3].type, "intel_gpu");
    EXPECT_STREQ(back.coprocs.coprocs[4].type, "miner_asic");
    EXPECT_EQ(back.coprocs.coprocs[4].count, 3);
    EXPECT_EQ(back.coprocs.nvidia.pci_infos[1].domain_id, 4);
    EXPECT_EQ(back.coprocs.nvidia.opencl_prop.max_compute_units, 20u);
    EXPECT_EQ(back.coprocs.nvidia.opencl_prop.global_mem_size, 6442450944ull);
    // Derived from CALVersion 1.4.1848; fill_host never sets this number itself.
    EXPECT_EQ(back.coprocs.ati.version_num, 10041848);
    EXPECT_TRUE(back.coprocs.ati.amdrt_detected);
    EXPECT_STREQ(back.coprocs.ati.opencl_prop.vendor, "Vendor & Co");
    // Comes from the 1084.4 in the device version text that fill_opencl stores.
    EXPECT_EQ(back.coprocs.intel_gpu.opencl_prop.driver_revision, 108440);
    ASSERT_EQ(back.num_opencl_cpu_props, 2);
    EXPECT_STREQ(back.opencl_cpu_prop[1].platform_vendor, "Portable Computing Language");
    EXPECT_STREQ(back.opencl_cpu_prop[1].opencl_prop.name, "pthread");
    EXPECT_EQ(back.opencl_cpu_prop[0].opencl_prop.device_version_num, 102);
}

// Negative speeds lose their sign, so -3e9 is stored as 3e9, while a positive one passes
// unchanged. The features come out in lower case.
TEST(HostInfo, ParseAdjustsBenchmarksAndFeatures) {
    HOST_INFO h;
    ASSERT_EQ(parse(h,
                    "<p_fpops>-3e9</p_fpops><p_iops>-2</p_iops><p_membw>5</p_membw>"
                    "<p_features>FPU SSE2 VMX</p_features>"),
              0);
    EXPECT_DOUBLE_EQ(h.p_fpops, 3e9);
    EXPECT_DOUBLE_EQ(h.p_iops, 2);
    EXPECT_DOUBLE_EQ(h.p_membw, 5);
    EXPECT_STREQ(h.p_features, "fpu sse2 vmx");
}

TEST(HostInfo, BenchmarksOnlyLeavesTheOtherFieldsAlone) {
    HOST_INFO h;
    // Values that differ from both the cleared state and the input, so that overwriting and
    // clearing would each be noticed.
    h.timezone = 60;
    strcpy(h.os_name, "old");
    ASSERT_EQ(parse(h,
                    "<timezone>7200</timezone><os_name>new</os_name><p_fpops>4</p_fpops>"
                    "<p_calculated>5</p_calculated><p_vm_extensions_disabled/>"
                    "<host_cpid>abc</host_cpid><coprocs><coproc_cuda/></coprocs>"
                    "<opencl_cpu_prop></opencl_cpu_prop>",
                    true),
              0);
    EXPECT_EQ(h.timezone, 60);
    EXPECT_STREQ(h.os_name, "old");
    // The coprocs element is in the input, but this mode never calls its parser, so the entry
    // count does not move. The same holds for opencl_cpu_prop below.
    EXPECT_EQ(h.coprocs.n_rsc, 0);
    EXPECT_EQ(h.num_opencl_cpu_props, 0);
    EXPECT_DOUBLE_EQ(h.p_fpops, 4);
    EXPECT_DOUBLE_EQ(h.p_calculated, 5);
    // The input has this element in its empty form, without a value, and that reads as true.
    EXPECT_TRUE(h.p_vm_extensions_disabled);
    EXPECT_STREQ(h.host_cpid, "abc");
}

// Five elements, v0 to v4, meet an array of four slots. The p_ncpus that follows them shows that
// parsing carries on properly after the surplus one.
TEST(HostInfo, FifthOpenclCpuPlatformIsReadButNotStored) {
    std::string body;
    for (int i = 0; i < 5; i++) {
        body += "<opencl_cpu_prop><platform_vendor>v" + std::to_string(i) +
                "</platform_vendor></opencl_cpu_prop>";
    }
    body += "<p_ncpus>4</p_ncpus>";
    // A fifth entry stored behind the array would first hit num_opencl_cpu_props, which follows it
    // in HOST_INFO, and then run on past the end of h, where guard stands.
    struct {
        HOST_INFO h;
        int guard = 12345;
    } s;
    ASSERT_EQ(parse(s.h, body), 0);
    EXPECT_EQ(s.h.num_opencl_cpu_props, MAX_OPENCL_CPU_PLATFORMS);
    // The last slot still holds the fourth element; v4 did not replace it.
    EXPECT_STREQ(s.h.opencl_cpu_prop[3].platform_vendor, "v3");
    EXPECT_EQ(s.h.p_ncpus, 4);
    EXPECT_EQ(s.guard, 12345);
}

// The input is built directly because it must end without the host_info end tag, which the parse
// helper would add.
TEST(HostInfo, ParseFailures) {
    HOST_INFO h;
    strcpy(h.os_name, "kept");
    h.p_ncpus = 2;
    // A value that fails to read leaves its field unchanged; an unknown
    // element is not skipped, so the fields inside it are read.
    RECORD_INPUT in(
        "<host_info><p_ncpus>many</p_ncpus><os_name>x<b/></os_name>"
        "<extra><timezone>5</timezone></extra><d_free>7</d_free>");
    // The error does not undo anything: timezone and d_free, read before the input ran out, keep
    // their new values.
    EXPECT_EQ(h.parse(in.reader), ERR_XML_PARSE);
    EXPECT_EQ(h.p_ncpus, 2);
    // The text contains a nested element, so the read fails and the old value stays.
    EXPECT_STREQ(h.os_name, "kept");
    EXPECT_EQ(h.timezone, 5);
    EXPECT_DOUBLE_EQ(h.d_free, 7);
}

// Compares the whole text, so the order of the elements, the indentation and the number format are
// all fixed here. An empty p_model, os_name or os_version still gets its element, while an empty
// virtualbox_version gets none. A tab is written as a character reference, and a closing angle
// bracket stays as it is.
TEST(HostInfo, WriteWithoutNetInfoOrCoprocs) {
    HOST_INFO h;
    h.timezone = -3600;
    strcpy(h.domain_name, "secret");
    strcpy(h.ip_addr, "10.0.0.1");
    strcpy(h.host_cpid, "cpid");
    h.p_ncpus = 4;
    strcpy(h.p_vendor, "A<B & C");
    strcpy(h.p_features, "sse2\tvmx");
    h.p_fpops = 1.5;
    strcpy(h.mac_address, "00:11:22:33:44:55");
    strcpy(h.product_name, "Box <1>");
    // Only the CPU entry counts as present, so the coprocs element checked at the end has nothing
    // inside it.
    h.coprocs.n_rsc = 1;
    EXPECT_EQ(text_of(h, false, false),
              "<host_info>\n"
              "    <timezone>-3600</timezone>\n"
              "    <host_cpid>cpid</host_cpid>\n"
              "    <p_ncpus>4</p_ncpus>\n"
              "    <p_vendor>A&lt;B &amp; C</p_vendor>\n"
              "    <p_model></p_model>\n"
              "    <p_features>sse2&#9;vmx</p_features>\n"
              "    <p_fpops>1.500000</p_fpops>\n"
              "    <p_iops>0.000000</p_iops>\n"
              "    <p_membw>0.000000</p_membw>\n"
              "    <p_calculated>0.000000</p_calculated>\n"
              "    <p_vm_extensions_disabled>0</p_vm_extensions_disabled>\n"
              "    <m_nbytes>0.000000</m_nbytes>\n"
              "    <m_cache>0.000000</m_cache>\n"
              "    <m_swap>0.000000</m_swap>\n"
              "    <d_total>0.000000</d_total>\n"
              "    <d_free>0.000000</d_free>\n"
              "    <os_name></os_name>\n"
              "    <os_version></os_version>\n"
              "    <product_name>Box &lt;1></product_name>\n"
              "    <mac_address>00:11:22:33:44:55</mac_address>\n"
              "</host_info>\n");
    // With network identity switched on, domain_name and ip_addr appear between timezone and
    // host_cpid.
    std::string with = text_of(h, true, true);
    EXPECT_NE(with.find("    <timezone>-3600</timezone>\n"
                        "    <domain_name>secret</domain_name>\n"
                        "    <ip_addr>10.0.0.1</ip_addr>\n"
                        "    <host_cpid>"),
              std::string::npos);
    EXPECT_NE(with.find("</mac_address>\n    <coprocs>\n    </coprocs>\n</host_info>\n"),
              std::string::npos);
}

TEST(HostInfo, EscapedTextsKeepTheirLimits) {
    HOST_INFO h;
    // 255 bytes that escape to five each: the vendor's text stops once more
    // than 257 bytes are out, the model's once more than 248 are.
    memset(h.p_vendor, '&', 255);
    memset(h.p_model, '&', 255);
    // The limits are checked only after a whole character is out. For the vendor, 51 characters
    // give 255 bytes, not yet above 257, so a 52nd brings 260. For the model, 49 give 245, not
    // above 248, so a 50th brings 250.
    std::string text = text_of(h, false, false);
    size_t v = text.find("<p_vendor>") + strlen("<p_vendor>");
    EXPECT_EQ(text.find("</p_vendor>") - v, 260u);
    size_t m = text.find("<p_model>") + strlen("<p_model>");
    EXPECT_EQ(text.find("</p_model>") - m, 250u);
}

// Anyone reusing a record must clear coprocs separately: after h.clear() all five entries and the
// NVIDIA name are still there.
TEST(HostInfo, ClearLeavesTheCoprocsAlone) {
    HOST_INFO h;
    fill_host(h);
    h.clear();
    EXPECT_STREQ(h.domain_name, "");
    EXPECT_EQ(h.num_opencl_cpu_props, 0);
    EXPECT_STREQ(h.opencl_cpu_prop[0].platform_vendor, "");
    EXPECT_DOUBLE_EQ(h.p_fpops, 0);
    EXPECT_FALSE(h.p_vm_extensions_disabled);
    EXPECT_EQ(h.coprocs.n_rsc, 5);
    EXPECT_STREQ(h.coprocs.nvidia.name, "NVIDIA GeForce GTX 1080");
}

// TempDirTest supplies path, read_file and write_file, which the tests below use for their
// benchmark files.
class HostInfoBenchmarks : public TempDirTest {};

TEST_F(HostInfoBenchmarks, WriteThenParseThroughAFile) {
    HOST_INFO h;
    h.p_fpops = 3.25e9;
    h.p_iops = 1.5e10;
    h.p_membw = 2e9;
    h.p_calculated = 1700000000.5;
    h.m_cache = 8388608;
    // Not part of the benchmark block, so it must still be 0 in the record read back.
    h.p_ncpus = 7;
    FILE* f = fopen(path("bench.xml").c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(h.write_cpu_benchmarks(f), 0);
    // Closing flushes the buffered output, which has to happen before the file is read back.
    fclose(f);
    EXPECT_EQ(read_file("bench.xml"),
              "<cpu_benchmarks>\n"
              "    <p_fpops>3250000000.000000</p_fpops>\n"
              "    <p_iops>15000000000.000000</p_iops>\n"
              "    <p_membw>2000000000.000000</p_membw>\n"
              "    <p_calculated>1700000000.500000</p_calculated>\n"
              "    <m_cache>8388608.000000</m_cache>\n"
              "</cpu_benchmarks>\n");

    HOST_INFO back;
    f = fopen(path("bench.xml").c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(back.parse_cpu_benchmarks(f), 0);
    fclose(f);
    EXPECT_DOUBLE_EQ(back.p_fpops, 3.25e9);
    EXPECT_DOUBLE_EQ(back.p_iops, 1.5e10);
    EXPECT_DOUBLE_EQ(back.p_membw, 2e9);
    EXPECT_DOUBLE_EQ(back.p_calculated, 1700000000.5);
    EXPECT_DOUBLE_EQ(back.m_cache, 8388608);
    EXPECT_EQ(back.p_ncpus, 0);
}

// The p_iops on the first line is lost because that line is dropped unread, and p_calculated
// because it follows the end tag. In between, 1e999 overflows a double and nan is refused, so both
// fields keep the values set beforehand, while m_cache is stored.
TEST_F(HostInfoBenchmarks, ParseSkipsTheFirstLineAndStopsAtTheEndTag) {
    write_file("bench.xml",
               "<p_iops>9</p_iops>\n"
               "<cpu_benchmarks>\n"
               "    <p_fpops>1e999</p_fpops>\n"
               "    <p_membw>nan</p_membw>\n"
               "    <m_cache>5</m_cache>\n"
               "</cpu_benchmarks>\n"
               "    <p_calculated>6</p_calculated>\n");
    HOST_INFO h;
    h.p_fpops = 1;
    h.p_membw = 2;
    FILE* f = fopen(path("bench.xml").c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(h.parse_cpu_benchmarks(f), 0);
    fclose(f);
    EXPECT_DOUBLE_EQ(h.p_iops, 0);
    EXPECT_DOUBLE_EQ(h.p_fpops, 1);
    EXPECT_DOUBLE_EQ(h.p_membw, 2);
    EXPECT_DOUBLE_EQ(h.m_cache, 5);
    EXPECT_DOUBLE_EQ(h.p_calculated, 0);

    // With no first line to read, the call returns 0 at once and h keeps the 5 from the previous
    // file.
    write_file("empty.xml", "");
    f = fopen(path("empty.xml").c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(h.parse_cpu_benchmarks(f), 0);
    fclose(f);
    EXPECT_DOUBLE_EQ(h.m_cache, 5);
}
