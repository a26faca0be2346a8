#include "records/coproc_fields.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lib/text/strings.h"
#include "lib/xml/xml_numbers.h"
#include "lib/xml/xml_reader.h"

namespace {

// Versions have at most a few digits per number; a huge one wraps like the
// 32-bit arithmetic it came from instead of overflowing.
int wrap_sum(long a, long am, long b, long bm, long c) {
    uint32_t v = (uint32_t)a * (uint32_t)am + (uint32_t)b * (uint32_t)bm + (uint32_t)c;
    return (int)v;
}

// A scanf-style "%d": optional whitespace and sign, then at least one digit.
bool scan_int(const char*& p, long& v) {
    char* end;
    v = strtol32(p, &end, 10);
    if (end == p) return false;
    p = end;
    return true;
}

}  // namespace

bool read_text_field(XML_READER& xp, const char* name, char* buf, int len) {
    char scratch[XML_TAG_SIZE];
    if (len > (int)sizeof(scratch)) len = sizeof(scratch);
    if (!xp.read_text(name, scratch, len)) return false;
    strlcpy(buf, scratch, len);
    return true;
}

bool read_int_list(XML_READER& xp, const char* name, int* out, int max, int* n) {
    char buf[XML_TAG_SIZE];
    if (!xp.read_text(name, buf, sizeof(buf))) return false;
    int count = 0;
    char* save = nullptr;
    for (char* p = strtok_r(buf, " \t", &save); p && count < max;
         p = strtok_r(nullptr, " \t", &save)) {
        out[count++] = (int)strtol32(p, nullptr, 10);
    }
    if (n) *n = count;
    return true;
}

bool opencl_version_num(const char* version, int& v) {
    static const char PREFIX[] = "OpenCL";
    if (strncmp(version, PREFIX, sizeof(PREFIX) - 1)) return false;
    const char* p = version + sizeof(PREFIX) - 1;
    long major, minor;
    if (!scan_int(p, major) || *p != '.') return false;
    p++;
    if (!scan_int(p, minor)) return false;
    v = wrap_sum(major, 100, minor, 1, 0);
    return true;
}

int opencl_driver_revision(const char* version) {
    const char* p = strrchr(version, '(');
    if (!p) return 0;
    double x = strtod(p + 1, nullptr) * 100;
    // Out-of-range and NaN values have no int; they count as no revision.
    if (!std::isfinite(x) || std::fabs(x) >= (double)INT_MAX) return 0;
    return (int)std::lround(x);
}

bool cal_version_num(const char* version, int& v) {
    const char* p = version;
    long a, b, c;
    if (!scan_int(p, a) || *p++ != '.') return false;
    if (!scan_int(p, b) || *p++ != '.') return false;
    if (!scan_int(p, c)) return false;
    v = wrap_sum(a, 10000000, b, 10000, c);
    return true;
}

double mega_product(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    uint32_t product = a * b * c * d;
    return (double)product * 1e6;
}
