// MD5 digests (RFC 1321) as 32 lowercase hexadecimal digits, and random
// texts made from them. Everything here is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The running state of one digest. Feed any number of pieces with md5_update
// and finish with md5_final; the state is then spent.
struct MD5_STATE {
    uint32_t h[4];
    uint64_t total_bytes;       // bytes fed so far
    unsigned char pending[64];  // the start of an unfinished block
    size_t npending;
};

void md5_init(MD5_STATE& st);
void md5_update(MD5_STATE& st, const void* data, size_t len);
// Writes the 16 digest bytes.
void md5_final(MD5_STATE& st, unsigned char digest[16]);
// Writes 32 hexadecimal digits ("%02x" per byte) and a NUL; out holds 33 bytes.
void md5_digest_hex(const unsigned char digest[16], char* out);

// MD5 of len bytes as 32 lowercase hex digits and a NUL in out (33 bytes). 0.
int md5_block_hex(const void* data, int len, char* out);
// The same digest text as a string.
std::string md5_string(const void* data, int len);

// MD5 of a file's bytes into out (33 bytes); nbytes is the number of bytes
// read. With is_gzip the file must start with a gzip header (0x1F 0x8B and
// method 0x08): its 10 bytes are counted in nbytes but not hashed.
// -108 when the file cannot be opened (reported on standard error), -126 for
// a short or wrong gzip header, -104 when a read fails, else 0.
int md5_file(const char* path, char* out, double& nbytes, bool is_gzip = false);

// 32 hex digits (and a NUL, out holds 33 bytes) made from 32 bytes of
// /dev/random. -1 when the device cannot be opened or gives fewer bytes.
int random_hex_string(char* out);
