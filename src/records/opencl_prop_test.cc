/*
 * Checks the OpenCL records by parsing literal XML, comparing fields, and comparing written text
 * character for character. One sample with every element feeds the field, writing and round-trip
 * tests, so a change to it has to be carried into their expectations. Smaller inputs cover
 * narrowing, version text that does not match, and input that stops early. The last two tests
 * cover the CPU wrapper and how it shares the reader with the nested record.
 */
#include "records/opencl_prop.h"

#include <gtest/gtest.h>

#include "lib/text/error_codes.h"
#include "records/coproc_test_util.h"

namespace {

// The memory size is the largest 64-bit value and the clock the largest 32-bit one, so a signed or
// narrower read would show. The flag without content and the unknown element at the end exercise
// two further paths of the parse loop.
const char DEVICE_XML[] =
    "<coproc_opencl>\n"
    "   <name>Tahiti</name>\n"
    "   <vendor>Advanced Micro Devices, Inc.</vendor>\n"
    "   <vendor_id>4098</vendor_id>\n"
    "   <available>1</available>\n"
    "   <half_fp_config>0</half_fp_config>\n"
    "   <single_fp_config>191</single_fp_config>\n"
    "   <double_fp_config>63</double_fp_config>\n"
    "   <endian_little>1</endian_little>\n"
    "   <execution_capabilities>1</execution_capabilities>\n"
    "   <extensions>cl_khr_fp64 cl_amd_fp64</extensions>\n"
    "   <global_mem_size>18446744073709551615</global_mem_size>\n"
    "   <local_mem_size>32768</local_mem_size>\n"
    "   <max_clock_frequency>4294967295</max_clock_frequency>\n"
    "   <max_compute_units>32</max_compute_units>\n"
    "   <opencl_platform_version>OpenCL 1.2 AMD-APP (1084.4)</opencl_platform_version>\n"
    "   <opencl_device_version>OpenCL 1.2 AMD-APP (1084.4)</opencl_device_version>\n"
    "   <opencl_driver_version>1084.4 (VM)</opencl_driver_version>\n"
    "   <device_num>2</device_num>\n"
    "   <opencl_device_index>1</opencl_device_index>\n"
    "   <peak_flops>4096000000000</peak_flops>\n"
    "   <opencl_available_ram>3221225472</opencl_available_ram>\n"
    "   <warn_bad_cuda/>\n"
    "   <unknown>7</unknown>\n"
    "</coproc_opencl>\n";

}  // namespace

TEST(OpenclProp, ParseReadsEveryFieldAndDerivesTheVersions) {
    OPENCL_DEVICE_PROP p;
    RECORD_INPUT in(DEVICE_XML);
    ASSERT_EQ(p.parse(in.reader, "/coproc_opencl"), 0);
    EXPECT_STREQ(p.name, "Tahiti");
    EXPECT_STREQ(p.vendor, "Advanced Micro Devices, Inc.");
    EXPECT_EQ(p.vendor_id, 4098u);
    EXPECT_TRUE(p.available);
    EXPECT_EQ(p.half_fp_config, 0u);
    EXPECT_EQ(p.single_fp_config, 191u);
    EXPECT_EQ(p.double_fp_config, 63u);
    EXPECT_TRUE(p.endian_little);
    EXPECT_EQ(p.execution_capabilities, 1u);
    EXPECT_STREQ(p.extensions, "cl_khr_fp64 cl_amd_fp64");
    EXPECT_EQ(p.global_mem_size, 18446744073709551615ull);
    EXPECT_EQ(p.local_mem_size, 32768u);
    EXPECT_EQ(p.max_clock_frequency, 4294967295u);
    EXPECT_EQ(p.max_compute_units, 32u);
    EXPECT_STREQ(p.opencl_platform_version, "OpenCL 1.2 AMD-APP (1084.4)");
    EXPECT_STREQ(p.opencl_device_version, "OpenCL 1.2 AMD-APP (1084.4)");
    EXPECT_STREQ(p.opencl_driver_version, "1084.4 (VM)");
    // 1 * 100 + 2 from "OpenCL 1.2".
    EXPECT_EQ(p.device_version_num, 102);
    // The number in the parentheses, 1084.4, times 100.
    EXPECT_EQ(p.driver_revision, 108440);
    EXPECT_EQ(p.device_num, 2);
    EXPECT_EQ(p.opencl_device_index, 1);
    EXPECT_DOUBLE_EQ(p.peak_flops, 4096e9);
    EXPECT_DOUBLE_EQ(p.opencl_available_ram, 3221225472.0);
    // An element without content, <warn_bad_cuda/>, counts as true.
    EXPECT_TRUE(p.warn_bad_cuda);
    // Only the newline behind the end tag is left, which shows that parse stops right there and
    // leaves later input to the caller.
    EXPECT_EQ(in.rest(), "\n");
}

// The value is 2^32 + 0x1002, so the narrowing drops the single high bit and leaves 0x1002. It
// also shows that hexadecimal input is accepted.
TEST(OpenclProp, VendorIdKeepsTheLow32Bits) {
    OPENCL_DEVICE_PROP p;
    RECORD_INPUT in("<d><vendor_id>0x100001002</vendor_id></d>");
    ASSERT_EQ(p.parse(in.reader, "/d"), 0);
    EXPECT_EQ(p.vendor_id, 0x1002u);
}

TEST(OpenclProp, UnmatchedVersionKeepsTheNumberAndHasNoRevision) {
    OPENCL_DEVICE_PROP p;
    // Both start at values other than zero, so that a number left alone can be told from one that
    // was reset. After the parse the first is still 77, while the second has been overwritten with
    // 0.
    p.device_version_num = 77;
    p.driver_revision = 5;
    RECORD_INPUT in("<d><opencl_device_version>CUDA 12</opencl_device_version></d>");
    ASSERT_EQ(p.parse(in.reader, "/d"), 0);
    EXPECT_EQ(p.device_version_num, 77);
    EXPECT_EQ(p.driver_revision, 0);
}

TEST(OpenclProp, InputEndingBeforeTheEndTagFails) {
    OPENCL_DEVICE_PROP p;
    RECORD_INPUT in("<d><name>x</name>");
    EXPECT_EQ(p.parse(in.reader, "/d"), ERR_XML_PARSE);
    // The name was stored before the input ran out, and the failure does not undo it.
    EXPECT_STREQ(p.name, "x");
}

TEST(OpenclProp, WriteGivesTheFixedText) {
    OPENCL_DEVICE_PROP p;
    RECORD_INPUT in(DEVICE_XML);
    ASSERT_EQ(p.parse(in.reader, "/coproc_opencl"), 0);
    // The lines both calls below must produce. The two derived version numbers do not appear,
    // since write leaves them out.
    const std::string common =
        "      <name>Tahiti</name>\n"
        "      <vendor>Advanced Micro Devices, Inc.</vendor>\n"
        "      <vendor_id>4098</vendor_id>\n"
        "      <available>1</available>\n"
        "      <half_fp_config>0</half_fp_config>\n"
        "      <single_fp_config>191</single_fp_config>\n"
        "      <double_fp_config>63</double_fp_config>\n"
        "      <endian_little>1</endian_little>\n"
        "      <execution_capabilities>1</execution_capabilities>\n"
        "      <extensions>cl_khr_fp64 cl_amd_fp64</extensions>\n"
        "      <global_mem_size>18446744073709551615</global_mem_size>\n"
        "      <local_mem_size>32768</local_mem_size>\n"
        "      <max_clock_frequency>4294967295</max_clock_frequency>\n"
        "      <max_compute_units>32</max_compute_units>\n"
        "      <opencl_platform_version>OpenCL 1.2 AMD-APP (1084.4)</opencl_platform_version>\n"
        "      <opencl_device_version>OpenCL 1.2 AMD-APP (1084.4)</opencl_device_version>\n"
        "      <opencl_driver_version>1084.4 (VM)</opencl_driver_version>\n";
    // The tag and the runtime switch are independent: here the GPU tag goes without the runtime
    // lines, and below the CPU tag goes with them.
    EXPECT_EQ(written([&](TEXT_STREAM& out) { p.write(out, "coproc_opencl", false); }),
              "   <coproc_opencl>\n" + common + "   </coproc_opencl>\n");
    EXPECT_EQ(written([&](TEXT_STREAM& out) { p.write(out, "opencl_cpu_info", true); }),
              "   <opencl_cpu_info>\n" + common +
                  "      <device_num>2</device_num>\n"
                  "      <peak_flops>4096000000000.000000</peak_flops>\n"
                  "      <opencl_available_ram>3221225472.000000</opencl_available_ram>\n"
                  "      <opencl_device_index>1</opencl_device_index>\n"
                  "      <warn_bad_cuda>1</warn_bad_cuda>\n"
                  "   </opencl_cpu_info>\n");
}

// Writing the second record and comparing it with the first text checks every written field at
// once. A field that write prints but parse misses would come back as zero or empty and change the
// text, provided the sample gives it another value.
TEST(OpenclProp, RuntimeFieldsSurviveAWriteAndParse) {
    OPENCL_DEVICE_PROP p;
    RECORD_INPUT in(DEVICE_XML);
    ASSERT_EQ(p.parse(in.reader, "/coproc_opencl"), 0);
    std::string text = written([&](TEXT_STREAM& out) { p.write(out, "dev", true); });
    OPENCL_DEVICE_PROP q;
    RECORD_INPUT again(text);
    ASSERT_EQ(q.parse(again.reader, "/dev"), 0);
    EXPECT_EQ(written([&](TEXT_STREAM& out) { q.write(out, "dev", true); }), text);
    // These are absent from the text, so q can only have them by deriving them again from the
    // device version string.
    EXPECT_EQ(q.device_version_num, 102);
    EXPECT_EQ(q.driver_revision, 108440);
}

// Covers the hand-over of the reader: the outer parse has to pick up after the nested end tag,
// find its own, and stop before <after/>.
TEST(OpenclCpuProp, ParseAndWrite) {
    OPENCL_CPU_PROP p;
    RECORD_INPUT in(
        "<opencl_cpu_prop>\n"
        "   <platform_vendor>Intel(R) Corporation</platform_vendor>\n"
        "   <opencl_cpu_info>\n"
        "      <name>Xeon</name>\n"
        "      <max_compute_units>8</max_compute_units>\n"
        "      <opencl_device_version>OpenCL 2.1 (10)</opencl_device_version>\n"
        "   </opencl_cpu_info>\n"
        "</opencl_cpu_prop>\n"
        "<after/>");
    ASSERT_EQ(p.parse(in.reader), 0);
    EXPECT_STREQ(p.platform_vendor, "Intel(R) Corporation");
    EXPECT_STREQ(p.opencl_prop.name, "Xeon");
    EXPECT_EQ(p.opencl_prop.max_compute_units, 8u);
    // "OpenCL 2.1 (10)" gives 2 * 100 + 1 = 201, and the 10 in parentheses gives 1000.
    EXPECT_EQ(p.opencl_prop.device_version_num, 201);
    EXPECT_EQ(p.opencl_prop.driver_revision, 1000);
    EXPECT_EQ(in.rest(), "\n<after/>");

    std::string text = written([&](TEXT_STREAM& out) { p.write(out); });
    const std::string head =
        "<opencl_cpu_prop>\n"
        "   <platform_vendor>Intel(R) Corporation</platform_vendor>\n"
        "   <opencl_cpu_info>\n"
        "      <name>Xeon</name>\n";
    const std::string tail = "   </opencl_cpu_info>\n</opencl_cpu_prop>\n";
    // Guards the subtraction below: sizes are unsigned, so a text shorter than the tail would wrap
    // to a huge offset and make substr throw. ASSERT ends the test before that.
    ASSERT_GT(text.size(), head.size() + tail.size());
    // Only the two ends and one line between them are compared; the full device text is already
    // fixed by WriteGivesTheFixedText.
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("      <max_compute_units>8</max_compute_units>\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// The vendor element is complete, so the missing outer end tag alone causes the error.
TEST(OpenclCpuProp, InputEndingBeforeTheEndTagFails) {
    OPENCL_CPU_PROP p;
    RECORD_INPUT in("<opencl_cpu_prop><platform_vendor>x</platform_vendor>");
    EXPECT_EQ(p.parse(in.reader), ERR_XML_PARSE);
}
