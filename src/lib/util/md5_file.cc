#include <cstdio>

#include "lib/text/error_codes.h"
#include "lib/util/md5.h"

int md5_file(const char* path, char* out, double& nbytes, bool is_gzip) {
    nbytes = 0;
    FILE* f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "md5_file: can't open %s\n", path);
        perror("md5_file");
        return ERR_FOPEN;
    }
    unsigned char buf[4096];
    if (is_gzip) {
        // The header holds a timestamp and flags that differ between
        // compressions of the same data, so it is left out of the digest.
        const size_t n = fread(buf, 1, 10, f);
        if (n < 10 || buf[0] != 0x1f || buf[1] != 0x8b || buf[2] != 0x08) {
            fclose(f);
            return ERR_BAD_FORMAT;
        }
        nbytes = 10;
    }
    MD5_STATE st;
    md5_init(st);
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        nbytes += n;
        md5_update(st, buf, n);
    }
    // A read error is not the end of the file: the digest of part of it
    // must not pass for the file's.
    if (ferror(f)) {
        fclose(f);
        return ERR_FREAD;
    }
    unsigned char digest[16];
    md5_final(st, digest);
    md5_digest_hex(digest, out);
    fclose(f);
    return 0;
}

int random_hex_string(char* out) {
    FILE* f = fopen("/dev/random", "rb");
    if (!f) return -1;
    unsigned char buf[32];
    const size_t n = fread(buf, 1, sizeof(buf), f);
    fclose(f);
    if (n != sizeof(buf)) return -1;
    return md5_block_hex(buf, sizeof(buf), out);
}
