/*
 * Keeps a record of plain fields plus one heap text, project_preferences, correct through
 * construction, copying, assignment and destruction. Both copy paths send the plain fields through
 * copy_fields and duplicate the text separately, so no two records share one allocation.
 * clear_init_data gives a new record its starting values and can empty a used one, but it
 * overwrites the text pointer without freeing it, so release_project_preferences has to run first
 * on a record that holds a text. A field added to the record needs a line in both copy_fields and
 * clear_init_data.
 */
#include "runtime/app_init_data.h"

#include <cstdlib>
#include <cstring>

namespace {

// Every field but project_preferences, which each record owns on its own.
void copy_fields(APP_INIT_DATA& to, const APP_INIT_DATA& from) {
    to.major_version = from.major_version;
    to.minor_version = from.minor_version;
    to.release = from.release;
    to.app_version = from.app_version;
    // The members are arrays, so sizeof gives their full capacity and the whole buffer is copied,
    // including whatever lies behind the terminating NUL.
    memcpy(to.app_name, from.app_name, sizeof(to.app_name));
    memcpy(to.symstore, from.symstore, sizeof(to.symstore));
    memcpy(to.acct_mgr_url, from.acct_mgr_url, sizeof(to.acct_mgr_url));
    to.userid = from.userid;
    to.teamid = from.teamid;
    to.hostid = from.hostid;
    memcpy(to.user_name, from.user_name, sizeof(to.user_name));
    memcpy(to.team_name, from.team_name, sizeof(to.team_name));
    memcpy(to.project_dir, from.project_dir, sizeof(to.project_dir));
    memcpy(to.velto_dir, from.velto_dir, sizeof(to.velto_dir));
    memcpy(to.wu_name, from.wu_name, sizeof(to.wu_name));
    memcpy(to.result_name, from.result_name, sizeof(to.result_name));
    memcpy(to.authenticator, from.authenticator, sizeof(to.authenticator));
    to.slot = from.slot;
    to.client_pid = from.client_pid;
    to.user_total_credit = from.user_total_credit;
    to.user_expavg_credit = from.user_expavg_credit;
    to.host_total_credit = from.host_total_credit;
    to.host_expavg_credit = from.host_expavg_credit;
    to.resource_share_fraction = from.resource_share_fraction;
    to.host_info = from.host_info;
    to.proxy_info = from.proxy_info;
    to.global_prefs = from.global_prefs;
    to.starting_elapsed_time = from.starting_elapsed_time;
    to.using_sandbox = from.using_sandbox;
    to.vm_extensions_disabled = from.vm_extensions_disabled;
    to.rsc_fpops_est = from.rsc_fpops_est;
    to.rsc_fpops_bound = from.rsc_fpops_bound;
    to.rsc_memory_bound = from.rsc_memory_bound;
    to.rsc_disk_bound = from.rsc_disk_bound;
    to.computation_deadline = from.computation_deadline;
    to.fraction_done_start = from.fraction_done_start;
    to.fraction_done_end = from.fraction_done_end;
    memcpy(to.gpu_type, from.gpu_type, sizeof(to.gpu_type));
    to.gpu_device_num = from.gpu_device_num;
    to.gpu_opencl_dev_index = from.gpu_opencl_dev_index;
    to.gpu_usage = from.gpu_usage;
    to.ncpus = from.ncpus;
    to.vbox_window = from.vbox_window;
    to.checkpoint_period = from.checkpoint_period;
    to.shm_key = from.shm_key;
    to.wu_cpu_time = from.wu_cpu_time;
}

// A copy the caller owns, or null for none (also when memory runs out).
char* dup_text(const char* s) {
    return s ? strdup(s) : nullptr;
}

}  // namespace

// The pointer is null before clear_init_data overwrites it, so nothing can leak here.
APP_INIT_DATA::APP_INIT_DATA() : project_preferences(nullptr) {
    clear_init_data(*this);
}

// The plain numbers hold no defined value until copy_fields has run; a field forgotten there would
// stay indeterminate in the copy.
APP_INIT_DATA::APP_INIT_DATA(const APP_INIT_DATA& other) : project_preferences(nullptr) {
    copy_fields(*this, other);
    project_preferences = dup_text(other.project_preferences);
}

APP_INIT_DATA& APP_INIT_DATA::operator=(const APP_INIT_DATA& other) {
    if (this == &other) return *this;
    // The new text is duplicated before the old one is freed. If memory runs out, the target still
    // takes over the other fields and ends with a null text.
    char* text = dup_text(other.project_preferences);
    release_project_preferences();
    copy_fields(*this, other);
    project_preferences = text;
    return *this;
}

APP_INIT_DATA::~APP_INIT_DATA() {
    release_project_preferences();
}

void APP_INIT_DATA::release_project_preferences() {
    // free accepts null, so a repeated call, or the destructor after an explicit release, does
    // nothing.
    free(project_preferences);
    project_preferences = nullptr;
}

void clear_init_data(APP_INIT_DATA& aid) {
    aid.major_version = 0;
    aid.minor_version = 0;
    aid.release = 0;
    aid.app_version = 0;
    // Ending a string at its first byte is enough for readers of text, but the bytes behind it
    // keep their old content, so two cleared records need not be equal byte for byte.
    aid.app_name[0] = 0;
    aid.symstore[0] = 0;
    aid.acct_mgr_url[0] = 0;
    aid.project_preferences = nullptr;
    aid.userid = 0;
    aid.teamid = 0;
    aid.hostid = 0;
    aid.user_name[0] = 0;
    aid.team_name[0] = 0;
    aid.project_dir[0] = 0;
    aid.velto_dir[0] = 0;
    aid.wu_name[0] = 0;
    aid.result_name[0] = 0;
    aid.authenticator[0] = 0;
    aid.slot = 0;
    aid.client_pid = 0;
    aid.user_total_credit = 0;
    aid.user_expavg_credit = 0;
    aid.host_total_credit = 0;
    aid.host_expavg_credit = 0;
    aid.resource_share_fraction = 0;
    // HOST_INFO::clear keeps the coprocessors; a cleared record has none, so
    // that a file read again without them does not keep the old ones.
    aid.host_info.clear();
    aid.host_info.coprocs.clear();
    aid.proxy_info.clear();
    aid.global_prefs = GLOBAL_PREFS();
    aid.starting_elapsed_time = 0;
    aid.using_sandbox = false;
    aid.vm_extensions_disabled = false;
    aid.rsc_fpops_est = 0;
    aid.rsc_fpops_bound = 0;
    aid.rsc_memory_bound = 0;
    aid.rsc_disk_bound = 0;
    aid.computation_deadline = 0;
    aid.fraction_done_start = 0;
    aid.fraction_done_end = 0;
    aid.gpu_type[0] = 0;
    // Index 0 can name a device, so absence needs a value outside the valid range.
    aid.gpu_device_num = -1;
    aid.gpu_opencl_dev_index = -1;
    aid.gpu_usage = 0;
    aid.ncpus = 0;
    aid.vbox_window = false;
    aid.checkpoint_period = 0;
    aid.shm_key = 0;
    aid.wu_cpu_time = 0;
}
