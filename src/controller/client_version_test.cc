/*
 * Checks the version order against 7.2.16 through a filled APP_INIT_DATA, the way callers supply
 * the client's version.
 */
#include "controller/client_version.h"

#include <gtest/gtest.h>

namespace {

TEST(ClientVersionTest, StrictlyNewerNumberByNumberFromTheLeft) {
    struct CASE {
        int major, minor, release;
        // 7.10.0 must be newer although "10" sorts before "2" as text, and 7.1.99 must not be,
        // despite its larger release.
        bool newer_than_7_2_16;
    } cases[] = {
        {7, 2, 16, false},  // equal
        {7, 2, 17, true},  {7, 2, 15, false},  {7, 3, 0, true},  {7, 1, 99, false},
        {8, 0, 0, true},   {6, 99, 99, false}, {0, 0, 0, false}, {7, 10, 0, true},
    };
    for (const CASE& c : cases) {
        APP_INIT_DATA aid;
        aid.major_version = c.major;
        aid.minor_version = c.minor;
        aid.release = c.release;
        EXPECT_EQ(client_version_newer_than(aid, 7, 2, 16), c.newer_than_7_2_16)
            << c.major << "." << c.minor << "." << c.release;
    }
}

}  // namespace
