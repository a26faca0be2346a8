// What the client tells the job in init_data.xml: client, user and team,
// project, work unit, resource limits, host, proxy and preferences.
#pragma once

#include "records/global_prefs.h"
#include "records/host_info.h"
#include "records/proxy_info.h"

struct APP_INIT_DATA {
    int major_version;
    int minor_version;
    int release;
    int app_version;
    char app_name[256];
    char symstore[256];
    char acct_mgr_url[256];
    // The raw text of the project_preferences element (malloc'd and owned by
    // the record), or null when there is none.
    char* project_preferences;
    int userid;
    int teamid;
    int hostid;
    char user_name[256];  // unescaped
    char team_name[256];  // unescaped
    char project_dir[256];
    char velto_dir[256];
    char wu_name[256];
    char result_name[256];
    char authenticator[256];
    int slot;
    int client_pid;  // 0 when the file does not name one
    double user_total_credit;
    double user_expavg_credit;
    double host_total_credit;
    double host_expavg_credit;
    double resource_share_fraction;
    HOST_INFO host_info;
    PROXY_INFO proxy_info;
    GLOBAL_PREFS global_prefs;
    double starting_elapsed_time;
    bool using_sandbox;
    bool vm_extensions_disabled;
    double rsc_fpops_est;
    double rsc_fpops_bound;
    double rsc_memory_bound;
    double rsc_disk_bound;
    double computation_deadline;
    double fraction_done_start;
    double fraction_done_end;
    char gpu_type[64];
    int gpu_device_num;        // -1 when none
    int gpu_opencl_dev_index;  // -1 when none
    double gpu_usage;
    double ncpus;
    bool vbox_window;
    double checkpoint_period;  // seconds
    int shm_key;               // -1: the segment is the file velto_mmap_file
    double wu_cpu_time;

    APP_INIT_DATA();
    APP_INIT_DATA(const APP_INIT_DATA& other);
    APP_INIT_DATA& operator=(const APP_INIT_DATA& other);
    ~APP_INIT_DATA();

    // Frees project_preferences and sets it to null.
    void release_project_preferences();
};

// Numbers 0, strings empty, nested records at their defaults, the GPU indexes
// -1, shm_key 0. project_preferences becomes null without being freed: the
// caller releases it first.
void clear_init_data(APP_INIT_DATA& aid);
