// OpenCL properties of one device, inside a GPU element (coproc_opencl) or a
// CPU platform (opencl_cpu_prop).
#pragma once

#include <cstdint>

struct TEXT_STREAM;
struct XML_READER;

struct OPENCL_DEVICE_PROP {
    char name[256];
    char vendor[256];
    uint32_t vendor_id;
    bool available;
    uint64_t half_fp_config;
    uint64_t single_fp_config;
    uint64_t double_fp_config;
    bool endian_little;
    uint64_t execution_capabilities;
    char extensions[1024];
    uint64_t global_mem_size;
    uint64_t local_mem_size;
    uint32_t max_clock_frequency;  // MHz
    uint32_t max_compute_units;
    char opencl_platform_version[64];
    char opencl_device_version[64];
    char opencl_driver_version[32];
    int device_version_num;  // major * 100 + minor of "OpenCL %d.%d"
    int driver_revision;     // number after the last '(' of the version, * 100
    int device_num;
    int opencl_device_index;
    double peak_flops;
    double opencl_available_ram;
    bool warn_bad_cuda;

    OPENCL_DEVICE_PROP() { clear(); }
    void clear();
    // Reads up to end_tag ("/coproc_opencl" or "/opencl_cpu_info") and
    // derives the version numbers. 0, or -112 when the input ends first.
    int parse(XML_READER& xp, const char* end_tag);
    void write(TEXT_STREAM& out, const char* tag, bool include_runtime) const;
};

// An OpenCL CPU platform of the host.
struct OPENCL_CPU_PROP {
    char platform_vendor[256];
    OPENCL_DEVICE_PROP opencl_prop;

    OPENCL_CPU_PROP() { clear(); }
    void clear();
    int parse(XML_READER& xp);
    void write(TEXT_STREAM& out) const;
};
