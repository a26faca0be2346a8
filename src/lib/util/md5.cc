/*
 * Computes MD5 digests over input that may arrive in pieces. md5_init must come first, then any
 * number of md5_update calls, then one md5_final, which sends its padding through md5_update as
 * well. transform does the mixing, one 64-byte block at a time, and bytes that do not fill a block
 * wait in the state. All working data lives in the caller's state or on the stack.
 */
#include "lib/util/md5.h"

#include <cstdio>
#include <cstring>

namespace {

// Per-step left rotations, four for each of the four rounds.
constexpr int SHIFT[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// floor(abs(sin(i + 1)) * 2^32) for the 64 steps.
constexpr uint32_t SINE[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must lie between 1 and 31, as a shift by 32 is undefined; the table's rotations run from 4 to
// 23.
inline uint32_t rotate_left(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// The algorithm works on little-endian words whatever the host's byte order.
inline uint32_t load_le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Mixes one block into h. Each round reads all 16 words once, in its own order: k starts 0, 1, 2
// in the first round and 1, 6, 11 in the second.
void transform(uint32_t h[4], const unsigned char block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++) x[i] = load_le32(block + 4 * i);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; i++) {
        const int round = i / 16;
        uint32_t f;
        int k;
        switch (round) {
            case 0:
                f = (b & c) | (~b & d);
                k = i;
                break;
            case 1:
                f = (b & d) | (c & ~d);
                k = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                k = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                k = (7 * i) % 16;
                break;
        }
        // Computed before the variables move on, because a is overwritten next. The sums wrap
        // modulo 2^32, as the algorithm requires.
        const uint32_t rotated = rotate_left(a + f + x[k] + SINE[i], SHIFT[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    // The block's result is added to the previous state, not put in its place, which chains the
    // blocks together.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
}

}  // namespace

void md5_init(MD5_STATE& st) {
    st.h[0] = 0x67452301;
    st.h[1] = 0xefcdab89;
    st.h[2] = 0x98badcfe;
    st.h[3] = 0x10325476;
    st.total_bytes = 0;
    st.npending = 0;
}

// Between calls npending stays below 64 and pending holds just the bytes not yet mixed in.
void md5_update(MD5_STATE& st, const void* data, size_t len) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    st.total_bytes += len;
    if (st.npending) {
        const size_t take = len < 64 - st.npending ? len : 64 - st.npending;
        memcpy(st.pending + st.npending, p, take);
        st.npending += take;
        p += take;
        len -= take;
        // The input is used up here. Going on would set npending to the remaining length, 0, and
        // lose the waiting bytes.
        if (st.npending < 64) return;
        transform(st.h, st.pending);
        st.npending = 0;
    }
    // Whole blocks are read straight from the caller's memory without a copy.
    for (; len >= 64; p += 64, len -= 64) transform(st.h, p);
    if (len) memcpy(st.pending, p, len);
    st.npending = len;
}

void md5_final(MD5_STATE& st, unsigned char digest[16]) {
    // Padding: one 1 bit, zeros up to 56 bytes into a block, then the
    // message length in bits as a little-endian 64-bit number.
    const uint64_t bits = st.total_bytes * 8;
    // The bit count is taken before this point because feeding the padding raises total_bytes too.
    // The largest padding is 64 bytes plus the 8 of the length, hence 72.
    unsigned char pad[72] = {0x80};
    // With 55 bytes waiting one padding byte is enough; with 56 the length no longer fits, so 64
    // are added and a second block is filled.
    const size_t npad = st.npending < 56 ? 56 - st.npending : 120 - st.npending;
    for (int i = 0; i < 8; i++) pad[npad + i] = static_cast<unsigned char>(bits >> (8 * i));
    md5_update(st, pad, npad + 8);
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++)
            digest[4 * i + j] = static_cast<unsigned char>(st.h[i] >> (8 * j));
    }
}

void md5_digest_hex(const unsigned char digest[16], char* out) {
    // Each call also writes a NUL, which the next pair overwrites; the last one ends the text at
    // out[32].
    for (int i = 0; i < 16; i++) snprintf(out + 2 * i, 3, "%02x", digest[i]);
}

int md5_block_hex(const void* data, int len, char* out) {
    MD5_STATE st;
    unsigned char digest[16];
    md5_init(st);
    // A len of 0 or less gives the digest of the empty message, and data is not read.
    if (len > 0) md5_update(st, data, static_cast<size_t>(len));
    md5_final(st, digest);
    md5_digest_hex(digest, out);
    return 0;
}

std::string md5_string(const void* data, int len) {
    char out[33];
    md5_block_hex(data, len, out);
    return out;
}
