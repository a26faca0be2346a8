// Test helpers for the init data: a record with a distinct value in every
// field that the file carries, the written text of a record, and a parse of
// an in-memory text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/text/strings.h"
#include "lib/text/text_stream.h"
#include "lib/xml/xml_test_util.h"
#include "runtime/app_init_data.h"
#include "runtime/init_data_file.h"

// What write_init_data gives for aid.
inline std::string written_init_data(const APP_INIT_DATA& aid) {
    // Returns an empty string when the memory stream cannot be opened, so a test that compares the
    // result with real text fails there instead of crashing. The return value of write_init_data
    // is not looked at, since it is 0 on every path.
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    if (!f) return "";
    write_init_data(f, aid);
    // The close has to come before the copy: open_memstream brings buf and size up to date only
    // when the stream is flushed or closed.
    fclose(f);
    std::string s(buf, size);
    // The stream's buffer is malloc'ed and belongs to the caller once the stream is closed; s
    // holds its own copy by now.
    free(buf);
    return s;
}

// What a nested record's writer gives.
template <typename WRITE>
std::string written_text(WRITE write) {
    // Same steps as written_init_data, but the text comes from a callable that gets a TEXT_STREAM
    // on the memory file. That lets expect_same_init_data pass a lambda for each nested record,
    // whatever arguments its writer takes.
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    if (!f) return "";
    TEXT_STREAM out;
    out.init_file(f);
    write(out);
    // Closed before buf and size are used, as the stream sets them at a flush or close.
    fclose(f);
    std::string s(buf, size);
    free(buf);
    return s;
}

inline int parse_init_data_text(const std::string& text, APP_INIT_DATA& aid) {
    // The -1 means that no stream could be opened on the text; otherwise the result is the
    // parser's own. mf has to stay alive until the parse returns, because the parser reads through
    // its stream.
    MEM_FILE mf(text);
    if (!mf.f) return -1;
    return parse_init_data_file(mf.f, aid);
}

// Every field the file carries, each with its own value; the nested records
// get values in the fields their parsers read back. Values have at most six
// decimals, so that "%f" writes them exactly.
inline void fill_init_data(APP_INIT_DATA& aid) {
    aid.major_version = 7;
    aid.minor_version = 22;
    aid.release = 3;
    aid.app_version = 812;
    strlcpy(aid.app_name, "vbox_ocean", sizeof(aid.app_name));
    strlcpy(aid.symstore, "https://sym.example.org/", sizeof(aid.symstore));
    strlcpy(aid.acct_mgr_url, "https://am.example.net/", sizeof(aid.acct_mgr_url));
    aid.release_project_preferences();
    aid.project_preferences = strdup("<project_preferences>\n<a>1</a>\n</project_preferences>\n");
    aid.userid = 41;
    aid.teamid = 42;
    aid.hostid = 43;
    strlcpy(aid.user_name, "Tom & <Jerry>", sizeof(aid.user_name));
    strlcpy(aid.team_name, "R&D \"team\"", sizeof(aid.team_name));
    strlcpy(aid.project_dir, "/var/lib/velto/projects/p", sizeof(aid.project_dir));
    strlcpy(aid.velto_dir, "/var/lib/velto", sizeof(aid.velto_dir));
    strlcpy(aid.wu_name, "wu_1", sizeof(aid.wu_name));
    strlcpy(aid.result_name, "wu_1_0", sizeof(aid.result_name));
    strlcpy(aid.authenticator, "0123abcd", sizeof(aid.authenticator));
    aid.slot = 5;
    aid.client_pid = 4711;
    aid.user_total_credit = 1001.5;
    aid.user_expavg_credit = 1002.25;
    aid.host_total_credit = 1003.125;
    aid.host_expavg_credit = 1004.75;
    aid.resource_share_fraction = 0.375;
    aid.starting_elapsed_time = 1234.5;
    aid.using_sandbox = true;
    aid.vm_extensions_disabled = true;
    aid.rsc_fpops_est = 3e13;
    aid.rsc_fpops_bound = 4e14;
    aid.rsc_memory_bound = 5e8;
    aid.rsc_disk_bound = 6e9;
    aid.computation_deadline = 1713000000.5;
    aid.fraction_done_start = 0.25;
    aid.fraction_done_end = 0.75;
    strlcpy(aid.gpu_type, "ATI", sizeof(aid.gpu_type));
    aid.gpu_device_num = 2;
    aid.gpu_opencl_dev_index = 3;
    aid.gpu_usage = 0.5;
    aid.ncpus = 4;
    aid.vbox_window = true;
    aid.checkpoint_period = 900;
    aid.shm_key = -1;
    aid.wu_cpu_time = 321.625;

    HOST_INFO& h = aid.host_info;
    h.timezone = 3600;
    strlcpy(h.domain_name, "node7.example.lan", sizeof(h.domain_name));
    strlcpy(h.ip_addr, "10.0.0.7", sizeof(h.ip_addr));
    strlcpy(h.host_cpid, "cafe0123", sizeof(h.host_cpid));
    h.p_ncpus = 12;
    strlcpy(h.p_vendor, "AuthenticAMD", sizeof(h.p_vendor));
    strlcpy(h.p_model, "Ryzen <9>", sizeof(h.p_model));
    strlcpy(h.p_features, "fpu sse2 svm", sizeof(h.p_features));
    h.p_fpops = 5e9;
    h.p_iops = 2e10;
    h.p_membw = 1e9;
    h.p_calculated = 1712000000;
    h.p_vm_extensions_disabled = true;
    h.m_nbytes = 3.2e10;
    h.m_cache = 524288;
    h.m_swap = 4e9;
    h.d_total = 1e12;
    h.d_free = 4e11;
    strlcpy(h.os_name, "Linux Debian", sizeof(h.os_name));
    strlcpy(h.os_version, "12 [6.1.0]", sizeof(h.os_version));
    strlcpy(h.virtualbox_version, "7.0.18", sizeof(h.virtualbox_version));
    h.coprocs.clear();
    h.coprocs.n_rsc = 2;
    strlcpy(h.coprocs.coprocs[0].type, "CPU", sizeof(h.coprocs.coprocs[0].type));
    COPROC_NVIDIA& nv = h.coprocs.nvidia;
    strlcpy(nv.type, "NVIDIA", sizeof(nv.type));
    nv.count = 1;
    strlcpy(nv.name, "GeForce RTX 3060", sizeof(nv.name));
    nv.available_ram = 1.2e10;
    nv.have_cuda = true;
    nv.peak_flops = 1.3e13;
    nv.totalGlobalMem = 1.2e10;
    nv.major = 8;
    nv.minor = 6;
    nv.multiProcessorCount = 28;
    nv.clockRate = 1777000;
    h.coprocs.coprocs[1] = nv;
    h.num_opencl_cpu_props = 1;
    strlcpy(h.opencl_cpu_prop[0].platform_vendor, "pocl",
            sizeof(h.opencl_cpu_prop[0].platform_vendor));
    strlcpy(h.opencl_cpu_prop[0].opencl_prop.name, "cpu-zen3",
            sizeof(h.opencl_cpu_prop[0].opencl_prop.name));
    h.opencl_cpu_prop[0].opencl_prop.max_compute_units = 12;

    PROXY_INFO& p = aid.proxy_info;
    p.present = true;
    p.use_http_proxy = true;
    p.use_http_auth = true;
    strlcpy(p.http_server_name, "proxy.lan", sizeof(p.http_server_name));
    p.http_server_port = 3128;
    strlcpy(p.http_user_name, "u&1", sizeof(p.http_user_name));
    strlcpy(p.http_user_passwd, "pw<2", sizeof(p.http_user_passwd));
    strlcpy(p.socks_server_name, "socks.lan", sizeof(p.socks_server_name));
    p.socks_server_port = 1080;
    strlcpy(p.no_proxy, "localhost", sizeof(p.no_proxy));

    GLOBAL_PREFS& g = aid.global_prefs;
    strlcpy(g.source_project, "https://velto.example.org/", sizeof(g.source_project));
    g.mod_time = 1700000000;
    g.cpu_usage_limit = 70;
    g.max_cpus = 3;
    g.ram_max_used_busy_frac = 0.4;
    g.network_wifi_only = false;
    g.run_if_user_active = false;
    g.cpu_times.set_day(2, 8.5, 17.25);
}

// Every top-level field but project_preferences compared one by one; the
// nested records compared through what their writers give, and a few of
// their fields directly.
inline void expect_same_init_data(const APP_INIT_DATA& a, const APP_INIT_DATA& b) {
    // The checks are EXPECT and not ASSERT, so one call reports every differing field. A failure
    // shows a line of this header; a test that calls this more than once can tell the calls apart
    // with SCOPED_TRACE.
    EXPECT_EQ(a.major_version, b.major_version);
    EXPECT_EQ(a.minor_version, b.minor_version);
    EXPECT_EQ(a.release, b.release);
    EXPECT_EQ(a.app_version, b.app_version);
    // The texts are char arrays, for which EXPECT_EQ would compare addresses; EXPECT_STREQ
    // compares the characters.
    EXPECT_STREQ(a.app_name, b.app_name);
    EXPECT_STREQ(a.symstore, b.symstore);
    EXPECT_STREQ(a.acct_mgr_url, b.acct_mgr_url);
    EXPECT_EQ(a.userid, b.userid);
    EXPECT_EQ(a.teamid, b.teamid);
    EXPECT_EQ(a.hostid, b.hostid);
    EXPECT_STREQ(a.user_name, b.user_name);
    EXPECT_STREQ(a.team_name, b.team_name);
    EXPECT_STREQ(a.project_dir, b.project_dir);
    EXPECT_STREQ(a.velto_dir, b.velto_dir);
    EXPECT_STREQ(a.wu_name, b.wu_name);
    EXPECT_STREQ(a.result_name, b.result_name);
    EXPECT_STREQ(a.authenticator, b.authenticator);
    EXPECT_EQ(a.slot, b.slot);
    EXPECT_EQ(a.client_pid, b.client_pid);
    // EXPECT_DOUBLE_EQ lets the values differ by up to four units in the last place, so a rounding
    // in the conversion from text does not fail the test, while a lost decimal does.
    EXPECT_DOUBLE_EQ(a.user_total_credit, b.user_total_credit);
    EXPECT_DOUBLE_EQ(a.user_expavg_credit, b.user_expavg_credit);
    EXPECT_DOUBLE_EQ(a.host_total_credit, b.host_total_credit);
    EXPECT_DOUBLE_EQ(a.host_expavg_credit, b.host_expavg_credit);
    EXPECT_DOUBLE_EQ(a.resource_share_fraction, b.resource_share_fraction);
    EXPECT_DOUBLE_EQ(a.starting_elapsed_time, b.starting_elapsed_time);
    EXPECT_EQ(a.using_sandbox, b.using_sandbox);
    EXPECT_EQ(a.vm_extensions_disabled, b.vm_extensions_disabled);
    EXPECT_DOUBLE_EQ(a.rsc_fpops_est, b.rsc_fpops_est);
    EXPECT_DOUBLE_EQ(a.rsc_fpops_bound, b.rsc_fpops_bound);
    EXPECT_DOUBLE_EQ(a.rsc_memory_bound, b.rsc_memory_bound);
    EXPECT_DOUBLE_EQ(a.rsc_disk_bound, b.rsc_disk_bound);
    EXPECT_DOUBLE_EQ(a.computation_deadline, b.computation_deadline);
    EXPECT_DOUBLE_EQ(a.fraction_done_start, b.fraction_done_start);
    EXPECT_DOUBLE_EQ(a.fraction_done_end, b.fraction_done_end);
    EXPECT_STREQ(a.gpu_type, b.gpu_type);
    EXPECT_EQ(a.gpu_device_num, b.gpu_device_num);
    EXPECT_EQ(a.gpu_opencl_dev_index, b.gpu_opencl_dev_index);
    EXPECT_DOUBLE_EQ(a.gpu_usage, b.gpu_usage);
    EXPECT_DOUBLE_EQ(a.ncpus, b.ncpus);
    EXPECT_EQ(a.vbox_window, b.vbox_window);
    EXPECT_DOUBLE_EQ(a.checkpoint_period, b.checkpoint_period);
    EXPECT_EQ(a.shm_key, b.shm_key);
    EXPECT_DOUBLE_EQ(a.wu_cpu_time, b.wu_cpu_time);

    // Checked directly because equal written texts cannot show a field that the writer leaves out,
    // and because a failure here names the field instead of printing two long texts.
    EXPECT_STREQ(a.host_info.domain_name, b.host_info.domain_name);
    EXPECT_STREQ(a.host_info.p_model, b.host_info.p_model);
    EXPECT_EQ(a.host_info.coprocs.n_rsc, b.host_info.coprocs.n_rsc);
    EXPECT_STREQ(a.host_info.coprocs.nvidia.name, b.host_info.coprocs.nvidia.name);
    EXPECT_EQ(a.host_info.num_opencl_cpu_props, b.host_info.num_opencl_cpu_props);
    EXPECT_STREQ(a.proxy_info.http_user_name, b.proxy_info.http_user_name);
    EXPECT_EQ(a.proxy_info.use_http_proxy, b.proxy_info.use_http_proxy);
    EXPECT_DOUBLE_EQ(a.global_prefs.cpu_usage_limit, b.global_prefs.cpu_usage_limit);
    EXPECT_EQ(a.global_prefs.cpu_times.day_present(2), b.global_prefs.cpu_times.day_present(2));
    // The flags are the ones write_init_data passes, so the texts compared are those that go into
    // the file. Change them in both places.
    EXPECT_EQ(written_text([&](TEXT_STREAM& out) { a.host_info.write(out, true, true); }),
              written_text([&](TEXT_STREAM& out) { b.host_info.write(out, true, true); }));
    EXPECT_EQ(written_text([&](TEXT_STREAM& out) { a.proxy_info.write(out); }),
              written_text([&](TEXT_STREAM& out) { b.proxy_info.write(out); }));
    EXPECT_EQ(written_text([&](TEXT_STREAM& out) { a.global_prefs.write(out); }),
              written_text([&](TEXT_STREAM& out) { b.global_prefs.write(out); }));
}
