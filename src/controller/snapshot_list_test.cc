/*
 * Checks which snapshot UUIDs are picked from a printed list, and in what order. The expected
 * vectors are compared position by position, so a right set in the wrong order fails as well. Most
 * lists are inline text small enough to follow by hand; the others come by name through
 * transcript().
 */
#include "controller/snapshot_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/transcript.h"

namespace {

using UUIDS = std::vector<std::string>;

// Three snapshots in the layout the stand-in prints, the newest current.
const char* const chain =
    "   Name: velto_10 (UUID: 11111111-1111-1111-1111-111111111111)\n"
    "      Name: velto_20 (UUID: 22222222-2222-2222-2222-222222222222)\n"
    "         Name: velto_30 (UUID: 33333333-3333-3333-3333-333333333333) *\n";

// In chain the third line has the "*" and is passed over, which leaves 2222 and then 1111, the
// reverse of the printed order.
TEST(SnapshotListTest, KeepsTheCurrentAndGoesFromTheBottomUp) {
    EXPECT_EQ(stale_snapshot_uuids(chain, false), (UUIDS{"22222222-2222-2222-2222-222222222222",
                                                         "11111111-1111-1111-1111-111111111111"}));
    // VirtualBox 4.3: the current snapshot is the root, at the top.
    EXPECT_EQ(
        stale_snapshot_uuids(transcript("snapshot_list_nested_4.3.txt"), false),
        (UUIDS{"3902b3ef-c8f0-4295-a30f-621150b95e9a", "88745abe-769f-4e11-a543-8ec8e86ddb50"}));
}

TEST(SnapshotListTest, DeleteAllTakesTheCurrentToo) {
    EXPECT_EQ(stale_snapshot_uuids(chain, true),
              (UUIDS{"33333333-3333-3333-3333-333333333333", "22222222-2222-2222-2222-222222222222",
                     "11111111-1111-1111-1111-111111111111"}));
    // The same two UUIDs come first as without delete_all; the current snapshot joins at the end
    // because its line is at the top.
    EXPECT_EQ(stale_snapshot_uuids(transcript("snapshot_list_nested_4.3.txt"), true),
              (UUIDS{"3902b3ef-c8f0-4295-a30f-621150b95e9a", "88745abe-769f-4e11-a543-8ec8e86ddb50",
                     "8f73d6ff-3ac1-4730-b644-5c0322032622"}));
}

// In the prose row "(UUID: " has no ")" on its own line, so the search must not run on to the one
// after bbbb. The bbbb line is passed over for its "*", leaving aaaa.
TEST(SnapshotListTest, LinesWithoutAUuidAreSkipped) {
    const struct {
        std::string list;
        bool delete_all;
        UUIDS uuids;
    } cases[] = {
        {transcript("snapshot_list_description_7.2.20.txt"), false, {}},
        {transcript("snapshot_list_description_7.2.20.txt"),
         true,
         {"f1641156-7c15-4a98-9b5a-9567718e4d46"}},
        {transcript("snapshot_list_description_next_line_7.0.txt"),
         true,
         {"31863d6f-8d58-4d58-aa2e-01aed147602c"}},
        {"   Name: a (UUID: aaaa)\n   Description: see (UUID: in prose\n   Name: b (UUID: bbbb) "
         "*\n",
         false,
         {"aaaa"}},
        {"0%...100%\n   Name: a (UUID: aaaa)\n\n\n", false, {"aaaa"}},
        {"", false, {}},
        {"\n", false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stale_snapshot_uuids(c.list, c.delete_all), c.uuids) << c.list;
    }
}

// delete_all does not override this ending, and UUIDs gathered before it are kept: bbbb is
// returned, aaaa is not reached.
TEST(SnapshotListTest, NoSnapshotsEndsTheWalk) {
    EXPECT_EQ(stale_snapshot_uuids(transcript("snapshot_list_none_4.3.4.txt"), true), UUIDS{});
    // The lines below the text are walked first; the ones above it never.
    EXPECT_EQ(stale_snapshot_uuids("   Name: a (UUID: aaaa)\n"
                                   "This machine does not have any snapshots\n"
                                   "   Name: b (UUID: bbbb)\n",
                                   false),
              UUIDS{"bbbb"});
}

TEST(SnapshotListTest, TextAfterTheLastNewlineIsNotLookedAt) {
    EXPECT_EQ(stale_snapshot_uuids("   Name: a (UUID: aaaa)\n   Name: b (UUID: bbbb)", false),
              UUIDS{"aaaa"});
    // The only newline here is the one the function puts in front. No other comes before it, so
    // the walk stops without taking a line.
    EXPECT_EQ(stale_snapshot_uuids("   Name: a (UUID: aaaa)", false), UUIDS{});
    // The first line needs no newline before it.
    EXPECT_EQ(stale_snapshot_uuids("Name: a (UUID: aaaa)\n", false), UUIDS{"aaaa"});
}

}  // namespace
