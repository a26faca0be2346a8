// The generic coproc record and the PCI location record.
#include "records/coproc.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/text/error_codes.h"
#include "records/coproc_test_util.h"

TEST(Coproc, ParseReadsItsFields) {
    COPROC c;
    RECORD_INPUT in(
        "<coproc>\n"
        "   <type>miner_asic</type>\n"
        "   <count>3</count>\n"
        "   <req_secs>1.5</req_secs>\n"
        "   <req_instances>2</req_instances>\n"
        "   <peak_flops>1e12</peak_flops>\n"
        "   <device_nums>4 0  9</device_nums>\n"
        "   <non_gpu/>\n"
        "   <estimated_delay>5</estimated_delay>\n"
        "   <have_opencl>1</have_opencl>\n"
        "</coproc>");
    ASSERT_EQ(c.parse(in.reader), 0);
    EXPECT_STREQ(c.type, "miner_asic");
    EXPECT_EQ(c.count, 3);
    EXPECT_DOUBLE_EQ(c.req_secs, 1.5);
    EXPECT_DOUBLE_EQ(c.req_instances, 2);
    EXPECT_DOUBLE_EQ(c.peak_flops, 1e12);
    EXPECT_EQ(c.device_nums[0], 4);
    EXPECT_EQ(c.device_nums[1], 0);
    EXPECT_EQ(c.device_nums[2], 9);
    // The list gives three numbers and the next entry stays 0, which reads the same as the 0 given
    // for entry 1.
    EXPECT_EQ(c.device_nums[3], 0);
    EXPECT_TRUE(c.non_gpu);
    // Not fields of a generic coproc element.
    EXPECT_DOUBLE_EQ(c.estimated_delay, 0);
    EXPECT_FALSE(c.have_opencl);
}

TEST(Coproc, ParseWithoutTypeFails) {
    // No type at all, an empty type, and a type given but no end tag: a type is required, and so
    // is the end of the element.
    for (const char* text : {"<coproc><count>1</count></coproc>", "<coproc><type/></coproc>",
                             "<coproc><type>x</type>"}) {
        COPROC c;
        RECORD_INPUT in(text);
        EXPECT_EQ(c.parse(in.reader), ERR_XML_PARSE) << text;
    }
}

TEST(Coproc, DeviceNumbersBeyondTheArrayAreDropped) {
    std::string nums;
    // Ten numbers too many, each 100 plus its index, so a stored value shows where in the text it
    // came from.
    for (int i = 0; i < MAX_COPROC_DEVICES + 10; i++) nums += std::to_string(100 + i) + " ";
    // A neighbour in memory that an overrun would overwrite.
    struct {
        COPROC c;
        int guard = 12345;
    } s;
    RECORD_INPUT in("<coproc><type>t</type><device_nums>" + nums + "</device_nums></coproc>");
    ASSERT_EQ(s.c.parse(in.reader), 0);
    EXPECT_EQ(s.c.device_nums[0], 100);
    // The last entry holds the number for its own index, so the surplus ones were dropped and not
    // written over it.
    EXPECT_EQ(s.c.device_nums[MAX_COPROC_DEVICES - 1], 100 + MAX_COPROC_DEVICES - 1);
    EXPECT_EQ(s.guard, 12345);
}

TEST(Coproc, WriteGivesTheFixedText) {
    COPROC c;
    strcpy(c.type, "miner_asic");
    c.count = 2;
    c.req_secs = 10;
    c.req_instances = 1.5;
    c.estimated_delay = 0.25;
    // The request values set above don't appear, because the second argument is false; with
    // have_opencl unset no OpenCL block follows.
    EXPECT_EQ(written([&](TEXT_STREAM& out) { c.write(out, false); }),
              "<coproc>\n"
              "   <type>miner_asic</type>\n"
              "   <count>2</count>\n"
              "</coproc>\n");
    c.have_opencl = true;
    strcpy(c.opencl_prop.name, "dev");
    // Now both optional parts are on: the request lines follow count, and the OpenCL block comes
    // last before the end tag.
    std::string text = written([&](TEXT_STREAM& out) { c.write(out, true); });
    const std::string head =
        "<coproc>\n"
        "   <type>miner_asic</type>\n"
        "   <count>2</count>\n"
        "   <req_secs>10.000000</req_secs>\n"
        "   <req_instances>1.500000</req_instances>\n"
        "   <estimated_delay>0.250000</estimated_delay>\n"
        "   <coproc_opencl>\n"
        "      <name>dev</name>\n";
    ASSERT_GT(text.size(), head.size());
    EXPECT_EQ(text.substr(0, head.size()), head);
    const std::string tail = "   </coproc_opencl>\n</coproc>\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(PciInfo, ParseReadsToItsEndTag) {
    PCI_INFO p;
    p.clear();
    RECORD_INPUT in(
        "<pci_info><bus_id>1</bus_id><device_id>0x1f</device_id><domain_id>3</domain_id>"
        "<other>9</other></pci_info><next/>");
    ASSERT_EQ(p.parse(in.reader), 0);
    EXPECT_EQ(p.bus_id, 1);
    // Hexadecimal is accepted: 0x1f is 31.
    EXPECT_EQ(p.device_id, 31);
    EXPECT_EQ(p.domain_id, 3);
    // The parse stops right behind its own end tag, after passing over the unknown element, so the
    // caller goes on with the next one.
    EXPECT_EQ(in.rest(), "<next/>");

    RECORD_INPUT cut("<pci_info><bus_id>1</bus_id>");
    // The bus id was there to read, but the missing end tag still makes it an error.
    EXPECT_EQ(p.parse(cut.reader), ERR_XML_PARSE);
}
