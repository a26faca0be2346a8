/*
 * Checks the path from command line to init_data.xml and back. Most tests fill a record from
 * options, write it into a temporary slot directory, and read it with the runtime's own parser
 * into a second record, so a value passes only if the writer and the parser agree on it. The last
 * test works on a record in memory and covers the settings a scenario may change.
 */
#include "init_data.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/init_data_file.h"
#include "support/temp_dir_test.h"

// Uses the temporary directory of TempDirTest as the slot, so dir is where the file is written and
// path() is where it is looked for.
class RunnerInitDataTest : public TempDirTest {
  protected:
    // The file as the runtime's own parser reads it back.
    int read_back(APP_INIT_DATA& aid) {
        FILE* f = fopen(path("init_data.xml").c_str(), "r");
        // The same code the writer gives for a file it cannot create, so a missing file shows as a
        // failed ASSERT_EQ against 0.
        if (!f) return -108;
        int retval = parse_init_data_file(f, aid);
        fclose(f);
        return retval;
    }
};

TEST_F(RunnerInitDataTest, OptionsReachTheirFields) {
    // Laid out like argv, with the program name first. The numbers differ from one another, so a
    // value that landed in the wrong field would show.
    std::vector<const char*> args = {"slot-runner",
                                     "--slot-dir",
                                     dir.c_str(),
                                     "--slot",
                                     "7",
                                     "--result-name",
                                     "wu_9_0",
                                     "--client-version",
                                     "8.1.3",
                                     "--ncpus",
                                     "4",
                                     "--cpu-usage-limit",
                                     "60",
                                     "--max-bytes-sec-up",
                                     "1000",
                                     "--max-bytes-sec-down",
                                     "2000.5",
                                     "--daily-xfer-limit-mb",
                                     "300",
                                     "--checkpoint-period",
                                     "120",
                                     "--p-features",
                                     "fpu vme sse2 vmx",
                                     "--using-sandbox",
                                     "--vbox-window",
                                     "--wu-cpu-time",
                                     "55.5"};
    RUNNER_OPTIONS o;
    std::string error;
    ASSERT_EQ(parse_options(static_cast<int>(args.size()), args.data(), o, error), 0) << error;
    APP_INIT_DATA aid;
    // 4242 and 31337 stand for a segment key and a client process id; they are only carried
    // through the file, and nothing is attached or probed here.
    fill_init_data(o, 4242, 31337, aid);
    ASSERT_EQ(write_init_data_file(dir, aid), 0);

    // A fresh record rather than aid, so that the comparisons below see what the file held and not
    // what fill_init_data left in memory.
    APP_INIT_DATA back;
    ASSERT_EQ(read_back(back), 0);
    EXPECT_EQ(back.slot, 7);
    EXPECT_STREQ(back.result_name, "wu_9_0");
    // The single option "8.1.3" is split at its dots into these three fields.
    EXPECT_EQ(back.major_version, 8);
    EXPECT_EQ(back.minor_version, 1);
    EXPECT_EQ(back.release, 3);
    EXPECT_DOUBLE_EQ(back.ncpus, 4);
    EXPECT_DOUBLE_EQ(back.global_prefs.cpu_usage_limit, 60);
    EXPECT_DOUBLE_EQ(back.global_prefs.max_bytes_sec_up, 1000);
    // The fraction checks that a rate is not cut to a whole number on its way through the text.
    EXPECT_DOUBLE_EQ(back.global_prefs.max_bytes_sec_down, 2000.5);
    EXPECT_DOUBLE_EQ(back.global_prefs.daily_xfer_limit_mb, 300);
    EXPECT_DOUBLE_EQ(back.checkpoint_period, 120);
    EXPECT_STREQ(back.host_info.p_features, "fpu vme sse2 vmx");
    EXPECT_TRUE(back.using_sandbox);
    EXPECT_TRUE(back.vbox_window);
    EXPECT_EQ(back.client_pid, 31337);
    EXPECT_EQ(back.shm_key, 4242);
    EXPECT_DOUBLE_EQ(back.wu_cpu_time, 55.5);
    // No option above sets this one: the expected 1 comes from filling the record.
    EXPECT_DOUBLE_EQ(back.fraction_done_end, 1);
}

// Only the slot directory is set, without going through parse_options, so these are the defaults
// of RUNNER_OPTIONS itself.
TEST_F(RunnerInitDataTest, DefaultsGiveHeartbeatModeAndFullCpu) {
    RUNNER_OPTIONS o;
    o.slot_dir = dir;
    APP_INIT_DATA aid;
    // Client pid 0 selects heartbeat mode; the key -1 must come back as a negative number.
    fill_init_data(o, -1, 0, aid);
    ASSERT_EQ(write_init_data_file(dir, aid), 0);
    APP_INIT_DATA back;
    ASSERT_EQ(read_back(back), 0);
    EXPECT_EQ(back.client_pid, 0);
    EXPECT_EQ(back.shm_key, -1);
    EXPECT_FALSE(back.using_sandbox);
    EXPECT_FALSE(back.vbox_window);
    EXPECT_DOUBLE_EQ(back.global_prefs.cpu_usage_limit, 100);
    EXPECT_DOUBLE_EQ(back.checkpoint_period, 300);
}

// Unless told otherwise the job sees a host that can run a 64-bit guest;
// an empty --p-features still describes one that reports nothing.
TEST_F(RunnerInitDataTest, ProcessorFeaturesDefaultToAVirtualisingX8664Host) {
    struct CASE {
        std::vector<const char*> extra;
        bool virtualising;
    };
    // The first case leaves the option out, the second gives it an empty value; the two must not
    // be treated alike.
    const CASE cases[] = {{{}, true}, {{"--p-features", ""}, false}};
    for (const CASE& c : cases) {
        std::vector<const char*> args = {"slot-runner", "--slot-dir", dir.c_str()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RUNNER_OPTIONS o;
        std::string error;
        ASSERT_EQ(parse_options(static_cast<int>(args.size()), args.data(), o, error), 0) << error;
        APP_INIT_DATA aid;
        fill_init_data(o, -1, 0, aid);
        ASSERT_EQ(write_init_data_file(dir, aid), 0);
        APP_INIT_DATA back;
        ASSERT_EQ(read_back(back), 0);
        // Blanks at both ends let the first and last names match too, while the blanks in the
        // searched text keep a name such as "lahf_lm" from counting as "lm".
        std::string features = std::string(" ") + back.host_info.p_features + " ";
        for (const char* flag : {" lm ", " vmx ", " sse2 ", " nx "}) {
            // One check serves both cases: each flag must be present in the default and absent
            // when the option was empty.
            EXPECT_EQ(features.find(flag) != std::string::npos, c.virtualising) << features;
        }
        // Stricter than the loop, which would also pass if some other feature were reported.
        if (!c.virtualising) {
            EXPECT_STREQ(back.host_info.p_features, "");
        }
    }
}

// Accepted names change exactly the field they belong to, each given its own value; anything else
// is refused with -126.
TEST_F(RunnerInitDataTest, ScenarioSettingsChangeTheRecord) {
    APP_INIT_DATA aid;
    EXPECT_EQ(apply_init_data_setting(aid, "cpu_usage_limit", "50"), 0);
    EXPECT_EQ(apply_init_data_setting(aid, "max_bytes_sec_up", "10"), 0);
    EXPECT_EQ(apply_init_data_setting(aid, "max_bytes_sec_down", "20"), 0);
    EXPECT_EQ(apply_init_data_setting(aid, "daily_xfer_limit_mb", "30"), 0);
    EXPECT_EQ(apply_init_data_setting(aid, "checkpoint_period", "40"), 0);
    EXPECT_EQ(apply_init_data_setting(aid, "ncpus", "2"), 0);
    EXPECT_DOUBLE_EQ(aid.global_prefs.cpu_usage_limit, 50);
    EXPECT_DOUBLE_EQ(aid.global_prefs.max_bytes_sec_up, 10);
    EXPECT_DOUBLE_EQ(aid.global_prefs.max_bytes_sec_down, 20);
    EXPECT_DOUBLE_EQ(aid.global_prefs.daily_xfer_limit_mb, 30);
    EXPECT_DOUBLE_EQ(aid.checkpoint_period, 40);
    EXPECT_DOUBLE_EQ(aid.ncpus, 2);
    // The record does have a slot field, but a scenario may not change it.
    EXPECT_EQ(apply_init_data_setting(aid, "slot", "2"), -126);
    EXPECT_EQ(apply_init_data_setting(aid, "ncpus", "two"), -126);
    EXPECT_EQ(apply_init_data_setting(aid, "ncpus", ""), -126);
    // Still the 2 set earlier: the refused "two" and "" left the field alone.
    EXPECT_DOUBLE_EQ(aid.ncpus, 2);
}
