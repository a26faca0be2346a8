// The coprocs element: its entries and the GPU records behind them.
#include "records/coprocs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/text/error_codes.h"
#include "records/coproc_test_util.h"

namespace {

// Always closes the element, so a test of input that is cut short has to build its own
// RECORD_INPUT.
int parse(COPROCS& c, const std::string& body) {
    RECORD_INPUT in("<coprocs>" + body + "</coprocs>");
    return c.parse(in.reader);
}

}  // namespace

// The GPU element fills two places: the full record in nvidia, and a copy of its COPROC part in
// the entries. The name belongs to the record alone, which is why it is checked there.
TEST(Coprocs, OneCudaElementGivesTheCpuAndTheNvidiaEntry) {
    COPROCS c;
    ASSERT_EQ(parse(c,
                    "<coproc_cuda><count>2</count><name>GTX</name>"
                    "<peak_flops>5e12</peak_flops></coproc_cuda>"),
              0);
    ASSERT_EQ(c.n_rsc, 2);
    EXPECT_STREQ(c.coprocs[0].type, "CPU");
    EXPECT_STREQ(c.coprocs[1].type, "NVIDIA");
    EXPECT_EQ(c.coprocs[1].count, 2);
    EXPECT_DOUBLE_EQ(c.coprocs[1].peak_flops, 5e12);
    EXPECT_STREQ(c.nvidia.name, "GTX");
}

// An entry's index comes from the position of its element, not from its type code: Intel comes
// first here and gets index 1, although its code is higher than that of ATI at index 3.
TEST(Coprocs, EntriesFollowTheElements) {
    COPROCS c;
    ASSERT_EQ(parse(c,
                    "<coproc_intel_gpu><count>1</count></coproc_intel_gpu>"
                    "<coproc><type>miner_asic</type><count>4</count></coproc>"
                    "<coproc_ati><count>3</count></coproc_ati>"),
              0);
    ASSERT_EQ(c.n_rsc, 4);
    EXPECT_STREQ(c.coprocs[1].type, "intel_gpu");
    EXPECT_STREQ(c.coprocs[2].type, "miner_asic");
    EXPECT_EQ(c.coprocs[2].count, 4);
    EXPECT_STREQ(c.coprocs[3].type, "ATI");
    EXPECT_EQ(c.coprocs[3].count, 3);
}

// The element is read into a local COPROC, so a failure leaves the next free entry as clear left
// it. The error stays with that element: parse goes on to the end tag and returns 0.
TEST(Coprocs, CoprocWithoutTypeIsReportedAndAddsNothing) {
    COPROCS c;
    testing::internal::CaptureStderr();
    int retval = parse(c, "<coproc><count>1</count></coproc>");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed to parse <coproc>: -112\n");
    EXPECT_EQ(retval, 0);
    EXPECT_EQ(c.n_rsc, 1);
    EXPECT_EQ(c.coprocs[1].count, 0);
}

TEST(Coprocs, FailedGpuElementIsClearedAndAddsNothing) {
    COPROCS c;
    // Too long for the OpenCL name, so coproc_opencl fails, and the ATI parse with it.
    const std::string too_long(5000, 'x');
    RECORD_INPUT in("<coprocs><coproc_ati><name>Cypress</name><coproc_opencl><name>" + too_long +
                    "</name></coproc_opencl></coproc_ati>"
                    "<coproc_cuda><count>1</count></coproc_cuda></coprocs>");
    EXPECT_EQ(c.parse(in.reader), 0);
    // The name had been read before the failure, so an empty text here shows that parse_gpu
    // cleared the record. The outer loop then passes over what is left of the failed element and
    // still finds the coproc_cuda behind it.
    EXPECT_STREQ(c.ati.name, "");
    ASSERT_EQ(c.n_rsc, 2);
    EXPECT_STREQ(c.coprocs[1].type, "NVIDIA");
}

// The CPU takes index 0, then generic and CUDA elements alternate: t0 is at 1, NVIDIA at 2, and so
// on up to NVIDIA at 6 and t3 at 7, where the array of 8 is full.
TEST(Coprocs, EntriesBeyondTheArrayAreDropped) {
    std::string body;
    for (int i = 0; i < MAX_RSC + 4; i++) {
        body += "<coproc><type>t" + std::to_string(i) + "</type></coproc>";
        body += "<coproc_cuda><count>" + std::to_string(i) + "</count></coproc_cuda>";
    }
    body += "<coproc_ati><count>9</count></coproc_ati>";
    COPROCS c;
    ASSERT_EQ(parse(c, body), 0);
    EXPECT_EQ(c.n_rsc, MAX_RSC);
    EXPECT_STREQ(c.coprocs[MAX_RSC - 2].type, "NVIDIA");
    EXPECT_STREQ(c.coprocs[MAX_RSC - 1].type, "t3");
    // Dropped elements are still read into their record.
    EXPECT_EQ(c.nvidia.count, MAX_RSC + 3);
    // The ATI element comes after the array is full, so its record is filled although no entry
    // refers to it.
    EXPECT_EQ(c.ati.count, 9);
}

// The second parse gets an empty body, so whatever is still there afterwards could only come from
// the first one. The CPU entry is added again after the clearing, hence the count of 1.
TEST(Coprocs, ParseStartsAfresh) {
    COPROCS c;
    ASSERT_EQ(parse(c, "<coproc_ati><name>old</name></coproc_ati><coproc><type>x</type></coproc>"),
              0);
    ASSERT_EQ(c.n_rsc, 3);
    ASSERT_EQ(parse(c, ""), 0);
    EXPECT_EQ(c.n_rsc, 1);
    EXPECT_STREQ(c.coprocs[1].type, "");
    EXPECT_STREQ(c.ati.name, "");
}

// Entries read before the input ended are kept: the CPU and the NVIDIA entry are both counted
// despite the error.
TEST(Coprocs, InputEndingBeforeTheEndTagFails) {
    COPROCS c;
    RECORD_INPUT in("<coprocs><coproc_cuda><count>1</count></coproc_cuda>");
    EXPECT_EQ(c.parse(in.reader), ERR_XML_PARSE);
    EXPECT_EQ(c.n_rsc, 2);
}

// The miner_asic entry is written from the entry itself, the Intel one from the intel_gpu record.
// Peak speed and memory are given as nonzero values so that parse doesn't derive them and the
// expected text stays fixed.
TEST(Coprocs, WriteGivesEachEntryAfterTheCpu) {
    COPROCS c;
    ASSERT_EQ(parse(c,
                    "<coproc><type>miner_asic</type><count>4</count></coproc>"
                    "<coproc_intel_gpu><count>1</count><name>HD</name>"
                    "<peak_flops>2</peak_flops><available_ram>3</available_ram>"
                    "</coproc_intel_gpu>"),
              0);
    EXPECT_EQ(written([&](TEXT_STREAM& out) { c.write(out, false); }),
              "    <coprocs>\n"
              "<coproc>\n"
              "   <type>miner_asic</type>\n"
              "   <count>4</count>\n"
              "</coproc>\n"
              "<coproc_intel_gpu>\n"
              "   <count>1</count>\n"
              "   <name>HD</name>\n"
              "   <available_ram>3.000000</available_ram>\n"
              "   <have_opencl>0</have_opencl>\n"
              "   <peak_flops>2.000000</peak_flops>\n"
              "   <version></version>\n"
              "</coproc_intel_gpu>\n"
              "    </coprocs>\n");
    // A record that was never parsed has no entries at all, not even the CPU, and still writes
    // both tags.
    COPROCS empty;
    EXPECT_EQ(written([&](TEXT_STREAM& out) { empty.write(out, false); }),
              "    <coprocs>\n    </coprocs>\n");
}

// No peak speeds are given, so the first parse fills them in and the written text carries them.
// Two devices are counted because write gives one pci_info per device, and both bus ids have to
// come back.
TEST(Coprocs, WriteThenParseKeepsTheGpus) {
    COPROCS c;
    ASSERT_EQ(parse(c,
                    "<coproc_cuda><count>2</count><name>GTX</name><clockRate>1000</clockRate>"
                    "<major>3</major><multiProcessorCount>8</multiProcessorCount>"
                    "<pci_info><bus_id>1</bus_id></pci_info>"
                    "<pci_info><bus_id>2</bus_id></pci_info></coproc_cuda>"
                    "<coproc_ati><count>1</count><CALVersion>1.4.1848</CALVersion>"
                    "<atirt_detected/></coproc_ati>"),
              0);
    std::string text = written([&](TEXT_STREAM& out) { c.write(out, false); });
    COPROCS d;
    RECORD_INPUT in(text);
    ASSERT_EQ(d.parse(in.reader), 0);
    // Comparing the two texts covers every value that write puts out, without naming them one by
    // one.
    EXPECT_EQ(written([&](TEXT_STREAM& out) { d.write(out, false); }), text);
    ASSERT_EQ(d.n_rsc, 3);
    EXPECT_EQ(d.nvidia.pci_infos[1].bus_id, 2);
    EXPECT_TRUE(d.ati.atirt_detected);
    // Derived from the CALVersion text 1.4.1848: 1 * 10000000 + 4 * 10000 + 1848.
    EXPECT_EQ(d.ati.version_num, 10041848);
}
