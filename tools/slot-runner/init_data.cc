/*
 * Builds the record the job reads at start and puts it into the slot. fill_init_data makes a whole
 * record from the options, apply_init_data_setting changes one value in a record in memory, and
 * write_init_data_file brings either to the job. A changed setting therefore has no effect on the
 * file until the record is written again.
 */
#include "init_data.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "lib/fs/directories.h"
#include "lib/fs/file_ops.h"
#include "lib/text/error_codes.h"
#include "lib/text/strings.h"
#include "runtime/init_data_file.h"

void fill_init_data(const RUNNER_OPTIONS& o, int shm_key, int client_pid, APP_INIT_DATA& aid) {
    aid.release_project_preferences();
    clear_init_data(aid);
    aid.global_prefs.init();
    aid.major_version = o.major_version;
    aid.minor_version = o.minor_version;
    aid.release = o.release;
    // strlcpy cuts a name that is too long for its field and still terminates it.
    strlcpy(aid.app_name, o.app_name.c_str(), sizeof(aid.app_name));
    strlcpy(aid.wu_name, o.wu_name.c_str(), sizeof(aid.wu_name));
    strlcpy(aid.result_name, o.result_name.c_str(), sizeof(aid.result_name));
    char cwd[4096];
    absolute_path("", cwd);
    strlcpy(aid.velto_dir, cwd, sizeof(aid.velto_dir));
    const std::string& project = o.job_dir.empty() ? o.slot_dir : o.job_dir;
    strlcpy(aid.project_dir, project.c_str(), sizeof(aid.project_dir));
    aid.slot = o.slot;
    aid.client_pid = client_pid;
    aid.shm_key = shm_key;
    aid.wu_cpu_time = o.wu_cpu_time;
    aid.checkpoint_period = o.checkpoint_period;
    aid.fraction_done_start = 0;
    aid.fraction_done_end = 1;
    aid.ncpus = o.ncpus;
    aid.using_sandbox = o.using_sandbox;
    aid.vbox_window = o.vbox_window;
    aid.rsc_memory_bound = o.rsc_memory_bound;
    // The host's processor count is whole, so a fractional share is rounded up: 2.5 gives 3 and
    // 0.5 gives 1.
    aid.host_info.p_ncpus = static_cast<int>(std::ceil(o.ncpus));
    strlcpy(aid.host_info.p_features, o.p_features.c_str(), sizeof(aid.host_info.p_features));
    strlcpy(aid.host_info.os_name, "Linux", sizeof(aid.host_info.os_name));
    aid.global_prefs.cpu_usage_limit = o.cpu_usage_limit;
    aid.global_prefs.max_bytes_sec_up = o.max_bytes_sec_up;
    aid.global_prefs.max_bytes_sec_down = o.max_bytes_sec_down;
    aid.global_prefs.daily_xfer_limit_mb = o.daily_xfer_limit_mb;
}

int write_init_data_file(const std::string& slot_dir, const APP_INIT_DATA& aid) {
    std::string path = slot_dir + "/init_data.xml";
    std::string temp = path + ".tmp";
    FILE* f = fopen(temp.c_str(), "w");
    if (!f) return ERR_FOPEN;
    write_init_data(f, aid);
    // The error flag has to be read before fclose, since the stream is gone afterwards. fclose can
    // fail too, when it flushes the last buffered data, so both results count. It comes first in
    // the condition so that the stream is closed even after a failed write.
    bool written = !ferror(f);
    if (fclose(f) || !written) {
        unlink(temp.c_str());
        return ERR_WRITE;
    }
    return rename(temp.c_str(), path.c_str()) ? ERR_RENAME : 0;
}

int apply_init_data_setting(APP_INIT_DATA& aid, const std::string& name, const std::string& value) {
    char* end = nullptr;
    double x = strtod(value.c_str(), &end);
    // strtod stops at the first character it cannot use, so "50x" leaves end on the x and is
    // refused. An empty value leaves end on the terminator and needs its own test. Nothing in aid
    // has changed at this point.
    if (value.empty() || *end) return ERR_BAD_FORMAT;
    GLOBAL_PREFS& prefs = aid.global_prefs;
    if (name == "cpu_usage_limit") {
        prefs.cpu_usage_limit = x;
    } else if (name == "max_bytes_sec_up") {
        prefs.max_bytes_sec_up = x;
    } else if (name == "max_bytes_sec_down") {
        prefs.max_bytes_sec_down = x;
    } else if (name == "daily_xfer_limit_mb") {
        prefs.daily_xfer_limit_mb = x;
    } else if (name == "checkpoint_period") {
        aid.checkpoint_period = x;
    } else if (name == "ncpus") {
        aid.ncpus = x;
    } else {
        return ERR_BAD_FORMAT;
    }
    return 0;
}
