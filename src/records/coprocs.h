// The host's GPUs and other coprocessors as the client describes them in the
// init data (element coprocs). Carried through; missing peak speeds and
// memory sizes are filled in from the other values.
#pragma once

#include "records/coproc.h"
#include "records/opencl_prop.h"

struct TEXT_STREAM;
struct XML_READER;

constexpr int MAX_RSC = 8;  // entries of COPROCS, the CPU included

struct COPROC_NVIDIA : COPROC {
    int cudaVersion;
    int drvVersion;
    char name[256];
    double totalGlobalMem;
    double sharedMemPerBlock;
    int regsPerBlock;
    int warpSize;
    double memPitch;
    int maxThreadsPerBlock;
    int maxThreadsDim[3];
    int maxGridSize[3];
    int clockRate;  // kHz
    double totalConstMem;
    int major;  // compute capability
    int minor;
    double textureAlignment;
    int deviceOverlap;
    int multiProcessorCount;

    COPROC_NVIDIA() { clear(); }
    // Everything 0 or empty, type "NVIDIA".
    void clear();
    // Reads up to /coproc_cuda: the shared GPU fields, have_cuda, the fields
    // above, pci_info elements into the slots in order (beyond the 64th
    // dropped) and coproc_opencl. Then fills in peak_flops when 0 and
    // available_ram (from totalGlobalMem) when 0. 0; -112 when the input
    // ends first, or at once when the OpenCL data fails.
    int parse(XML_READER& xp);
    // Without include_request, one pci_info per device (at most 64).
    void write(TEXT_STREAM& out, bool include_request) const;
    // From clockRate and the compute capability, else from the OpenCL
    // units and clock; 5e10 when neither gives a positive speed.
    void set_peak_flops();
};

struct COPROC_ATI : COPROC {
    char name[256];
    char CALVersion[50];
    int version_num;  // from CALVersion "a.b.c": a * 10000000 + b * 10000 + c
    bool atirt_detected;
    bool amdrt_detected;
    int target;
    int localRAM;  // MB
    int uncachedRemoteRAM;
    int cachedRemoteRAM;
    unsigned engineClock;  // MHz
    int memoryClock;
    int wavefrontSize;
    int numberOfSIMD;
    bool doublePrecision;
    int pitch_alignment;
    int surface_alignment;
    int maxResource1DWidth;
    int maxResource2DWidth;
    int maxResource2DHeight;

    COPROC_ATI() { clear(); }
    // Everything 0 or empty, type "ATI".
    void clear();
    // Reads up to /coproc_ati: the shared GPU fields, have_cal, the fields
    // above and coproc_opencl. Then derives version_num, fills in peak_flops
    // when 0 and available_ram (localRAM MB) when 0. Results as NVIDIA's.
    int parse(XML_READER& xp);
    void write(TEXT_STREAM& out, bool include_request) const;
    // From the SIMD units, wavefront size and engine clock, else from the
    // OpenCL units and clock, in 32-bit arithmetic; 5e10 when neither gives
    // a positive speed.
    void set_peak_flops();
};

struct COPROC_INTEL : COPROC {
    char name[256];
    char version[256];

    COPROC_INTEL() { clear(); }
    // Everything 0 or empty, type "intel_gpu".
    void clear();
    // Reads up to /coproc_intel_gpu: the shared GPU fields, name, version and
    // coproc_opencl. Then fills in peak_flops when 0 and available_ram (the
    // OpenCL global memory) when 0. Results as NVIDIA's.
    int parse(XML_READER& xp);
    void write(TEXT_STREAM& out, bool include_request) const;
    // From the OpenCL units and clock in 32-bit arithmetic; 4.5e10 when that
    // gives no positive speed.
    void set_peak_flops();
};

struct COPROCS {
    int n_rsc;                // entries of coprocs in use
    COPROC coprocs[MAX_RSC];  // entry 0 is always the CPU
    COPROC_NVIDIA nvidia;
    COPROC_ATI ati;
    COPROC_INTEL intel_gpu;

    COPROCS() { clear(); }
    // No entries, the three GPU records cleared.
    void clear();
    // Reads the element whose start tag has just been read, after clearing
    // and adding the CPU entry. A GPU element read whole appends a copy of
    // its COPROC part; one that fails leaves its record cleared. A generic
    // coproc that fails is reported on standard error. Entries beyond
    // MAX_RSC are read and dropped. 0, or -112 when the input ends first.
    int parse(XML_READER& xp);
    // Every entry after the CPU's: a GPU type writes its GPU record, any
    // other type the generic element.
    void write(TEXT_STREAM& out, bool include_request) const;
};
