/*
 * Checks the life cycle of APP_INIT_DATA: starting values, clearing, copying, assignment and
 * release of the owned project_preferences text. The broad tests fill a record through
 * fill_init_data and compare records by their written form, while the ownership tests set the text
 * by hand with strdup, because the record later hands it to free.
 */
#include "runtime/app_init_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "runtime/init_data_test_util.h"

TEST(AppInitData, NewRecordIsClearedWithoutProjectPreferences) {
    APP_INIT_DATA aid;
    EXPECT_EQ(aid.project_preferences, nullptr);
    EXPECT_EQ(aid.slot, 0);
    EXPECT_STREQ(aid.user_name, "");
    EXPECT_EQ(aid.gpu_device_num, -1);
    EXPECT_EQ(aid.gpu_opencl_dev_index, -1);
    EXPECT_EQ(aid.shm_key, 0);
    EXPECT_EQ(aid.checkpoint_period, 0);
    // Nested records start at their own defaults, not at zero: clear_init_data assigns a fresh
    // GLOBAL_PREFS and calls clear on the proxy record.
    EXPECT_DOUBLE_EQ(aid.global_prefs.cpu_usage_limit, 100);
    EXPECT_EQ(aid.proxy_info.http_server_port, 80);
}

TEST(AppInitData, ClearResetsEveryFieldAndNestedRecord) {
    APP_INIT_DATA aid;
    fill_init_data(aid);
    // After clearing, this is the only pointer left to the text, so it has to be saved first.
    char* text = aid.project_preferences;
    clear_init_data(aid);
    // Clearing drops the text without freeing it: the caller releases it.
    EXPECT_EQ(aid.project_preferences, nullptr);
    free(text);

    EXPECT_EQ(written_init_data(aid), written_init_data(APP_INIT_DATA()));
    EXPECT_EQ(aid.host_info.coprocs.n_rsc, 0);
    EXPECT_STREQ(aid.host_info.coprocs.nvidia.name, "");
    EXPECT_EQ(aid.host_info.num_opencl_cpu_props, 0);
    EXPECT_FALSE(aid.global_prefs.cpu_times.day_present(2));
    EXPECT_FALSE(aid.proxy_info.present);
}

TEST(AppInitData, CopyAndAssignmentCopyEveryField) {
    APP_INIT_DATA aid;
    fill_init_data(aid);
    APP_INIT_DATA copy(aid);
    expect_same_init_data(aid, copy);
    EXPECT_EQ(written_init_data(copy), written_init_data(aid));

    APP_INIT_DATA assigned;
    assigned = aid;
    expect_same_init_data(aid, assigned);
    EXPECT_EQ(written_init_data(assigned), written_init_data(aid));
}

TEST(AppInitData, CopyOwnsItsOwnProjectPreferences) {
    APP_INIT_DATA copy;
    {
        APP_INIT_DATA aid;
        aid.project_preferences = strdup("<project_preferences>\n<x/>\n</project_preferences>\n");
        APP_INIT_DATA constructed(aid);
        copy = aid;
        ASSERT_NE(copy.project_preferences, nullptr);
        // Different addresses with equal content show a real duplicate; a shared pointer would be
        // freed twice when the records go out of scope.
        EXPECT_NE(copy.project_preferences, aid.project_preferences);
        EXPECT_NE(constructed.project_preferences, aid.project_preferences);
        EXPECT_STREQ(constructed.project_preferences, aid.project_preferences);
        aid.project_preferences[1] = 'X';
        EXPECT_EQ(copy.project_preferences[1], 'p');
        EXPECT_EQ(constructed.project_preferences[1], 'p');
    }
    // The original is gone; the copy's text still lives.
    EXPECT_STREQ(copy.project_preferences, "<project_preferences>\n<x/>\n</project_preferences>\n");
}

TEST(AppInitData, AssignmentReplacesTheOldText) {
    APP_INIT_DATA with_text;
    with_text.project_preferences = strdup("new");
    APP_INIT_DATA target;
    target.project_preferences = strdup("old");
    // The assignment frees "old" itself, so the test must not.
    target = with_text;
    EXPECT_STREQ(target.project_preferences, "new");

    APP_INIT_DATA without_text;
    // A null source also replaces an existing text: "new" is freed and null is stored.
    target = without_text;
    EXPECT_EQ(target.project_preferences, nullptr);
    APP_INIT_DATA constructed(without_text);
    EXPECT_EQ(constructed.project_preferences, nullptr);
}

TEST(AppInitData, SelfAssignmentChangesNothing) {
    APP_INIT_DATA aid;
    fill_init_data(aid);
    char* text = aid.project_preferences;
    std::string before = written_init_data(aid);
    APP_INIT_DATA& same = aid;
    // Both sides are one object, so operator= returns at once; a changed pointer below would mean
    // the text had been duplicated and freed.
    aid = same;
    EXPECT_EQ(aid.project_preferences, text);
    EXPECT_EQ(written_init_data(aid), before);
}

TEST(AppInitData, ReleaseFreesAndForgetsTheText) {
    APP_INIT_DATA aid;
    aid.project_preferences = strdup("x");
    aid.release_project_preferences();
    EXPECT_EQ(aid.project_preferences, nullptr);
    // The second call reaches free with null, and the destructor later does the same.
    aid.release_project_preferences();
    EXPECT_EQ(aid.project_preferences, nullptr);
}
