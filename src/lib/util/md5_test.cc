/*
 * Checks the digest code against published and independently made digests, then checks the file
 * and piecewise routes against the in-memory one. Lengths are chosen around the 64-byte block, the
 * padding limit at 56 bytes and the 4096-byte read buffer of md5_file. The file tests share a
 * fixture that keeps one data file in a temporary directory, and the error tests compare with the
 * numeric codes themselves. The random text can only be checked for its form and for two results
 * differing.
 */
#include "lib/util/md5.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/temp_dir_test.h"

namespace {

struct Vector {
    const char* input;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Vector RFC_VECTORS[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// Digests of pattern(n) around the padding boundaries, from an independent
// implementation: the padding byte lands at 55, the length spills into a
// second block from 56, and whole blocks start at 64.
const struct {
    int len;
    const char* digest;
} BOUNDARY_VECTORS[] = {
    {55, "b6b1698c0fb902c786f3f15bee6b467a"},  {56, "ce586b791ce7271480a0c4db5e611e5a"},
    {57, "015e85d404ee6acb0a5a2d933c62d0d0"},  {63, "8d712ea63db7426d9dd057a5218cd446"},
    {64, "84589659664cf3ace5f31c32f21a6b36"},  {65, "6867e8329a70c1bfc626208c79ba5cd8"},
    {119, "868b7768862210e6a6659e98d22e4046"}, {120, "14b5e93d4989914f249ae7f5ae8fb5c3"},
    {127, "d257d975b164d49f4360908cdc67879f"}, {128, "04172da106bc25eea6408a96d6c95a85"},
    {129, "af0246cb9e4f8df405adc3bc718ed424"}, {1000, "11e1db2b0fb4a9ccdac31eb52d0a700a"},
};

// Cycles through the 75 characters from '0' to 'z'. As 75 is no multiple of 64, neighbouring
// blocks differ, and a block skipped or hashed twice changes the digest.
std::string pattern(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += static_cast<char>('0' + i % 75);
    return s;
}

class Md5File : public TempDirTest {
  protected:
    void SetUp() override {
        // The base class sets up first, since path() is used right after it.
        TempDirTest::SetUp();
        data_path = path("data");
    }
    void write(const std::string& bytes) { write_file("data", bytes); }
    std::string data_path;
};

TEST(Md5, RfcTestSuite) {
    for (const Vector& v : RFC_VECTORS) {
        char out[33];
        // The first vector has length 0, so the digest of an empty message is covered too.
        EXPECT_EQ(md5_block_hex(v.input, static_cast<int>(strlen(v.input)), out), 0);
        EXPECT_STREQ(out, v.digest) << "input \"" << v.input << "\"";
        EXPECT_EQ(md5_string(v.input, static_cast<int>(strlen(v.input))), v.digest);
    }
}

// 119 and 120 repeat the 55 and 56 cases one block later: 119 is 64 + 55, so one padding byte and
// the length just fill the second block.
TEST(Md5, PaddingBoundaries) {
    for (const auto& v : BOUNDARY_VECTORS) {
        const std::string s = pattern(v.len);
        EXPECT_EQ(md5_string(s.data(), v.len), v.digest) << "length " << v.len;
    }
}

TEST(Md5, OneMillionAs) {
    // One million is exactly 15625 blocks of 64, so the padding ends up in a block of its own.
    const std::string s(1000000, 'a');
    EXPECT_EQ(md5_string(s.data(), static_cast<int>(s.size())), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5, PiecewiseUpdateMatchesOneBlock) {
    const std::string s = pattern(1000);
    // Small pieces fill the waiting block bit by bit, 64 passes whole blocks straight through, and
    // 65 and 127 do both within one call.
    const size_t pieces[] = {1, 3, 55, 64, 65, 127};
    for (size_t piece : pieces) {
        MD5_STATE st;
        md5_init(st);
        for (size_t i = 0; i < s.size(); i += piece) {
            // The last piece may be shorter: with 127 the final call gets the remaining 111 bytes.
            md5_update(st, s.data() + i, std::min(piece, s.size() - i));
        }
        unsigned char digest[16];
        md5_final(st, digest);
        char out[33];
        md5_digest_hex(digest, out);
        // The same digest as for length 1000 in BOUNDARY_VECTORS.
        EXPECT_STREQ(out, "11e1db2b0fb4a9ccdac31eb52d0a700a") << "piece " << piece;
    }
}

TEST_F(Md5File, MatchesBlockDigestAcrossBoundaries) {
    // 4095 to 4097 lie around one full read of the file, and 10000 takes three reads, the last of
    // them partial.
    const int lens[] = {0, 1, 55, 56, 57, 63, 64, 65, 4095, 4096, 4097, 10000};
    for (int len : lens) {
        const std::string s = pattern(len);
        write(s);
        char from_file[33], from_block[33];
        // Starts at an impossible count, so the check below shows that md5_file set it, even for
        // the empty file.
        double nbytes = -1;
        ASSERT_EQ(md5_file(data_path.c_str(), from_file, nbytes), 0);
        md5_block_hex(s.data(), len, from_block);
        EXPECT_STREQ(from_file, from_block) << "length " << len;
        EXPECT_EQ(nbytes, len);
    }
}

TEST_F(Md5File, GzipHeaderIsCountedButNotHashed) {
    // The explicit length is needed because the header contains zero bytes, which would end a C
    // string.
    const std::string header("\x1f\x8b\x08\x00\x01\x02\x03\x04\x00\x03", 10);
    const std::string body = pattern(5000);
    write(header + body);
    char out[33];
    double nbytes = 0;
    ASSERT_EQ(md5_file(data_path.c_str(), out, nbytes, true), 0);
    // The digest must be that of the body alone, while the count still includes the 10 header
    // bytes.
    EXPECT_EQ(out, md5_string(body.data(), static_cast<int>(body.size())));
    EXPECT_EQ(nbytes, 10 + 5000);

    // Without the flag the header is ordinary data.
    ASSERT_EQ(md5_file(data_path.c_str(), out, nbytes, false), 0);
    const std::string all = header + body;
    EXPECT_EQ(out, md5_string(all.data(), static_cast<int>(all.size())));
    EXPECT_EQ(nbytes, 10 + 5000);
}

TEST_F(Md5File, BadGzipHeaderIsBadFormat) {
    // Each of the first four breaks one condition: the method byte, the first and second magic
    // bytes, and the length of 10. The last is an empty file.
    const std::string cases[] = {
        std::string("\x1f\x8b\x07\x00\x00\x00\x00\x00\x00\x03rest", 14),  // not deflate
        std::string("\x1e\x8b\x08\x00\x00\x00\x00\x00\x00\x03rest", 14),
        std::string("\x1f\x8c\x08\x00\x00\x00\x00\x00\x00\x03rest", 14),
        std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00", 9),  // one byte short
        std::string(),
    };
    for (const std::string& c : cases) {
        write(c);
        char out[33];
        double nbytes = -1;
        EXPECT_EQ(md5_file(data_path.c_str(), out, nbytes, true), -126) << "size " << c.size();
        // The 10 is counted only once the header has been accepted, so a refused file reports 0.
        EXPECT_EQ(nbytes, 0);
    }
}

TEST_F(Md5File, MissingFileIsFopenError) {
    char out[33];
    double nbytes = -1;
    testing::internal::CaptureStderr();
    // Nothing has been written yet, so the directory exists but the data file does not.
    const int retval = md5_file(data_path.c_str(), out, nbytes);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(retval, -108);
    EXPECT_EQ(nbytes, 0);
    // rfind with position 0 tests for a prefix; the system's error text that perror adds after it
    // is left open.
    EXPECT_EQ(err.rfind("md5_file: can't open " + data_path + "\nmd5_file: ", 0), 0u) << err;
}

// fopen of a directory succeeds on Linux and every read of it fails.
TEST_F(Md5File, ReadErrorIsFreadError) {
    char out[33];
    double nbytes = -1;
    EXPECT_EQ(md5_file(dir.c_str(), out, nbytes), -104);
}

TEST(RandomHexString, GivesDistinctHexTexts) {
    char a[33], b[33];
    ASSERT_EQ(random_hex_string(a), 0);
    ASSERT_EQ(random_hex_string(b), 0);
    EXPECT_EQ(strlen(a), 32u);
    // Only lowercase hex digits may occur, as strspn has to reach the full length.
    EXPECT_EQ(strspn(a, "0123456789abcdef"), 32u);
    EXPECT_STRNE(a, b);
}

}  // namespace
