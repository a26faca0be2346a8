// Reading init_data.xml.
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "lib/log/log_msg.h"
#include "lib/text/error_codes.h"
#include "lib/text/text_stream.h"
#include "lib/text/time_format.h"
#include "lib/util/checked_number.h"
#include "lib/util/clock.h"
#include "lib/xml/xml_copy.h"
#include "lib/xml/xml_escape.h"
#include "lib/xml/xml_reader.h"
#include "records/prefs_read_mask.h"
#include "runtime/init_data_file.h"
#include "runtime/runtime_state.h"

namespace {

// Tries the current tag against one name after another and stops at the first that takes it, so a
// tag fills one field at the most. A call that gives false must leave the reader on the same tag,
// as the next call tests it again. The other field readers work the same way.
bool read_int_field(XML_READER& xp, APP_INIT_DATA& aid) {
    return xp.read_int("major_version", aid.major_version) ||
           xp.read_int("minor_version", aid.minor_version) || xp.read_int("release", aid.release) ||
           xp.read_int("app_version", aid.app_version) || xp.read_int("userid", aid.userid) ||
           xp.read_int("teamid", aid.teamid) || xp.read_int("hostid", aid.hostid) ||
           xp.read_int("slot", aid.slot) || xp.read_int("client_pid", aid.client_pid) ||
           xp.read_int("gpu_device_num", aid.gpu_device_num) ||
           xp.read_int("gpu_opencl_dev_index", aid.gpu_opencl_dev_index) ||
           xp.read_int("shm_key", aid.shm_key);
}

bool read_double_field(XML_READER& xp, APP_INIT_DATA& aid) {
    return xp.read_double("user_total_credit", aid.user_total_credit) ||
           xp.read_double("user_expavg_credit", aid.user_expavg_credit) ||
           xp.read_double("host_total_credit", aid.host_total_credit) ||
           xp.read_double("host_expavg_credit", aid.host_expavg_credit) ||
           xp.read_double("resource_share_fraction", aid.resource_share_fraction) ||
           xp.read_double("starting_elapsed_time", aid.starting_elapsed_time) ||
           xp.read_double("rsc_fpops_est", aid.rsc_fpops_est) ||
           xp.read_double("rsc_fpops_bound", aid.rsc_fpops_bound) ||
           xp.read_double("rsc_memory_bound", aid.rsc_memory_bound) ||
           xp.read_double("rsc_disk_bound", aid.rsc_disk_bound) ||
           xp.read_double("computation_deadline", aid.computation_deadline) ||
           xp.read_double("fraction_done_start", aid.fraction_done_start) ||
           xp.read_double("fraction_done_end", aid.fraction_done_end) ||
           xp.read_double("gpu_usage", aid.gpu_usage) || xp.read_double("ncpus", aid.ncpus) ||
           xp.read_double("checkpoint_period", aid.checkpoint_period) ||
           xp.read_double("wu_cpu_time", aid.wu_cpu_time);
}

// Whether a value was stored is of no interest here: the result only tells the caller if the
// element was this flag and needs no further tries.
bool read_flag(XML_READER& xp, const char* name, bool& field) {
    bool stored;
    return xp.take_flag(name, field, stored);
}

bool read_bool_field(XML_READER& xp, APP_INIT_DATA& aid) {
    return read_flag(xp, "using_sandbox", aid.using_sandbox) ||
           read_flag(xp, "vm_extensions_disabled", aid.vm_extensions_disabled) ||
           read_flag(xp, "vbox_window", aid.vbox_window);
}

// The user and team names are unescaped in place after the copy, so the field's size limits the
// escaped text, not the shorter plain one. The other texts are not unescaped here.
bool read_text_field(XML_READER& xp, APP_INIT_DATA& aid) {
    if (xp.read_text("user_name", aid.user_name, sizeof(aid.user_name))) {
        unescape_xml(aid.user_name);
        return true;
    }
    if (xp.read_text("team_name", aid.team_name, sizeof(aid.team_name))) {
        unescape_xml(aid.team_name);
        return true;
    }
    return xp.read_text("app_name", aid.app_name, sizeof(aid.app_name)) ||
           xp.read_text("symstore", aid.symstore, sizeof(aid.symstore)) ||
           xp.read_text("acct_mgr_url", aid.acct_mgr_url, sizeof(aid.acct_mgr_url)) ||
           xp.read_text("project_dir", aid.project_dir, sizeof(aid.project_dir)) ||
           xp.read_text("velto_dir", aid.velto_dir, sizeof(aid.velto_dir)) ||
           xp.read_text("wu_name", aid.wu_name, sizeof(aid.wu_name)) ||
           xp.read_text("result_name", aid.result_name, sizeof(aid.result_name)) ||
           xp.read_text("authenticator", aid.authenticator, sizeof(aid.authenticator)) ||
           xp.read_text("gpu_type", aid.gpu_type, sizeof(aid.gpu_type));
}

// The element is kept as raw lines read straight from the file, behind the
// reader's back: the reader has consumed the start tag's '>' and nothing
// more, so the file position is right behind it.
int read_project_preferences(FILE* f, APP_INIT_DATA& aid) {
    char* text = nullptr;
    size_t size = 0;
    int retval = dup_element(f, "project_preferences", &text, PROJECT_PREFERENCES_LIMIT, size);
    if (retval) return retval;
    if (!text) {
        log_msg("project_preferences of %zu bytes, more than %zu; left out.", size,
                PROJECT_PREFERENCES_LIMIT);
    }
    aid.release_project_preferences();
    aid.project_preferences = text;
    return 0;
}

// The numbers that reach a command line, a timer or the status reports: a
// NaN or an overflowing value would otherwise become a wild int there.
void check_numbers(APP_INIT_DATA& aid) {
    aid.ncpus = checked_number("ncpus", aid.ncpus, 0, INT_MAX, 0);
    aid.checkpoint_period = checked_number("checkpoint_period", aid.checkpoint_period, 0,
                                           MAX_INT_SECONDS, DEFAULT_CHECKPOINT_PERIOD);
    aid.wu_cpu_time = checked_number("wu_cpu_time", aid.wu_cpu_time, 0, MAX_INT_SECONDS, 0);
    aid.starting_elapsed_time =
        checked_number("starting_elapsed_time", aid.starting_elapsed_time, 0, MAX_INT_SECONDS, 0);
    aid.fraction_done_start =
        checked_number("fraction_done_start", aid.fraction_done_start, 0, 1, 0);
    aid.fraction_done_end = checked_number("fraction_done_end", aid.fraction_done_end, 0, 1, 1);
    GLOBAL_PREFS& prefs = aid.global_prefs;
    prefs.cpu_usage_limit = checked_number("cpu_usage_limit", prefs.cpu_usage_limit, 0, 100, 100);
    prefs.max_bytes_sec_up =
        checked_number("max_bytes_sec_up", prefs.max_bytes_sec_up, 0, DBL_MAX, 0);
    prefs.max_bytes_sec_down =
        checked_number("max_bytes_sec_down", prefs.max_bytes_sec_down, 0, DBL_MAX, 0);
    prefs.daily_xfer_limit_mb =
        checked_number("daily_xfer_limit_mb", prefs.daily_xfer_limit_mb, 0, DBL_MAX, 0);
}

int parse_init_data_items(FILE* f, APP_INIT_DATA& aid) {
    TEXT_STREAM stream;
    stream.init_file(f);
    XML_READER xp(&stream);
    if (!xp.expect_root("app_init_data")) {
        fprintf(stderr, "%s: no start tag in app init data\n", time_to_string(now_seconds()));
        return ERR_XML_PARSE;
    }
    aid.release_project_preferences();
    clear_init_data(aid);
    aid.fraction_done_start = 0;
    aid.fraction_done_end = 1;

    while (!xp.next_tag()) {
        if (!xp.current_is_tag) {
            fprintf(stderr, "%s: unexpected text in init_data.xml: %s\n",
                    time_to_string(now_seconds()), xp.current_tag);
            continue;
        }
        if (xp.tag_equals("/app_init_data")) return 0;
        if (xp.tag_equals("project_preferences")) {
            int retval = read_project_preferences(f, aid);
            if (retval) return retval;
            continue;
        }
        if (xp.tag_equals("global_preferences")) {
            bool found_venue;
            PREFS_READ_MASK mask;
            int retval = aid.global_prefs.parse(xp, "", found_venue, mask);
            if (retval) return retval;
            continue;
        }
        if (xp.tag_equals("host_info")) {
            aid.host_info.parse(xp);
            continue;
        }
        if (xp.tag_equals("proxy_info")) {
            aid.proxy_info.parse(xp);
            continue;
        }
        if (read_int_field(xp, aid) || read_double_field(xp, aid) || read_bool_field(xp, aid) ||
            read_text_field(xp, aid)) {
            continue;
        }
        xp.skip_element(xp.current_tag, false, "parse_init_data_file");
    }
    fprintf(stderr, "%s: parse_init_data_file: no end tag\n", time_to_string(now_seconds()));
    return ERR_XML_PARSE;
}

}  // namespace

// The record is used whatever the parse returns, so its numbers are checked
// on every way out.
int parse_init_data_file(FILE* f, APP_INIT_DATA& aid) {
    int retval = parse_init_data_items(f, aid);
    check_numbers(aid);
    return retval;
}
