// Which client runs the job: the version triple the client writes into the
// init data. Some of the wrapper's decisions depend on it, because older
// clients do not tell the job everything newer ones do.
#pragma once

#include "runtime/app_init_data.h"

// Whether major.minor.release is strictly greater than the triple
// other_major.other_minor.other_release, compared number by number from the
// left; equal versions give false.
bool version_newer_than(int major, int minor, int release, int other_major, int other_minor,
                        int other_release);

// Whether the client's version (major_version, minor_version, release of the
// init data) is strictly greater than major.minor.release.
bool client_version_newer_than(const APP_INIT_DATA& aid, int major, int minor, int release);
