// The computer the job runs on, as the client describes it in the init data
// (element host_info): processor, memory, disk, operating system, network
// identity, benchmarks, VirtualBox version and coprocessors.
#pragma once

#include <cstdio>

#include "records/coprocs.h"
#include "records/opencl_prop.h"

struct TEXT_STREAM;
struct XML_READER;

constexpr int MAX_OPENCL_CPU_PLATFORMS = 4;

struct HOST_INFO {
    int timezone;
    char domain_name[256];
    char ip_addr[256];
    char host_cpid[64];
    int p_ncpus;
    char p_vendor[256];
    char p_model[256];
    char p_features[1024];
    double p_fpops;
    double p_iops;
    double p_membw;
    double p_calculated;
    bool p_vm_extensions_disabled;
    double m_nbytes;
    double m_cache;
    double m_swap;
    double d_total;
    double d_free;
    char os_name[256];
    char os_version[256];
    char product_name[256];
    char mac_address[256];
    char virtualbox_version[256];
    COPROCS coprocs;
    OPENCL_CPU_PROP opencl_cpu_prop[MAX_OPENCL_CPU_PLATFORMS];
    int num_opencl_cpu_props;

    HOST_INFO() { clear(); }
    // Everything empty or 0 except coprocs, which is left alone.
    void clear();
    // Reads the element whose start tag has just been read. With
    // benchmarks_only, only the benchmark values and host_cpid are stored.
    // 0, or -112 when the input ends before </host_info>.
    int parse(XML_READER& xp, bool benchmarks_only = false);
    // The host_info element; domain_name and ip_addr only with
    // include_net_info, the coprocs element only with include_coprocs.
    // Always 0.
    int write(TEXT_STREAM& out, bool include_net_info, bool include_coprocs) const;
    // The cpu_benchmarks block: the benchmark speeds and m_cache. Always 0.
    int write_cpu_benchmarks(FILE* f) const;
    // Reads such a block line by line; values that do not convert leave
    // their fields alone. Always 0.
    int parse_cpu_benchmarks(FILE* f);
};
