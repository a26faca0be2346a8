// One resource type of the host's coprocessors (the generic coproc
// element), and the part every GPU record shares.
#pragma once

#include "records/opencl_prop.h"

struct TEXT_STREAM;
struct XML_READER;

constexpr int MAX_COPROC_DEVICES = 64;

// Where an NVIDIA device sits on the PCI bus.
struct PCI_INFO {
    int bus_id;
    int device_id;
    int domain_id;

    void clear();
    // Reads up to /pci_info. 0, or -112 when the input ends first.
    int parse(XML_READER& xp);
};

// One resource type: an entry of COPROCS, and the part every GPU record
// shares. The GPU records derive from it without virtual functions; an entry
// holds a copy of the COPROC part of its GPU record only.
struct COPROC {
    char type[256];
    int count;
    bool non_gpu;
    double peak_flops;
    bool have_cuda;
    bool have_cal;
    bool have_opencl;
    double available_ram;  // bytes
    double req_secs;
    double req_instances;
    double estimated_delay;
    int device_nums[MAX_COPROC_DEVICES];
    PCI_INFO pci_infos[MAX_COPROC_DEVICES];
    OPENCL_DEVICE_PROP opencl_prop;

    COPROC() { clear(); }
    // Empty type, count 0, no device numbers, no OpenCL data.
    void clear();
    // Reads a generic coproc element up to /coproc: type, count, req_secs,
    // req_instances, peak_flops, device_nums (at most 64 kept), non_gpu.
    // -112 when it has no type or the input ends first.
    int parse(XML_READER& xp);
    // The generic coproc element: type and count, the request lines with
    // include_request, the OpenCL data when have_opencl.
    void write(TEXT_STREAM& out, bool include_request) const;
    // The req_secs, req_instances and estimated_delay lines.
    void write_request(TEXT_STREAM& out) const;
    // Offers the current tag to the fields all GPU records read (count,
    // peak_flops, have_opencl, available_ram and the request values); true
    // when one of them took it.
    bool read_gpu_field(XML_READER& xp);
    // The coproc_opencl block of a GPU record when have_opencl.
    void write_opencl(TEXT_STREAM& out) const;
};
