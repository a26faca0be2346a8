/*
 * Orders version triples by their first differing number, and puts the client's own version on the
 * left of that comparison.
 */
#include "controller/client_version.h"

bool version_newer_than(int major, int minor, int release, int other_major, int other_minor,
                        int other_release) {
    // 7.3.0 against 7.2.16 is settled by the minor numbers; release is not looked at.
    if (major != other_major) return major > other_major;
    if (minor != other_minor) return minor > other_minor;
    return release > other_release;
}

bool client_version_newer_than(const APP_INIT_DATA& aid, int major, int minor, int release) {
    return version_newer_than(aid.major_version, aid.minor_version, aid.release, major, minor,
                              release);
}
