// Peak speeds of GPUs whose element gives none, in operations per second,
// estimated from the device's own figures or its OpenCL data.
#include "records/coproc_fields.h"
#include "records/coprocs.h"

namespace {

constexpr double NVIDIA_ATI_FALLBACK = 5e10;
constexpr double INTEL_FALLBACK = 4.5e10;

double positive_or(double x, double fallback) {
    return x > 0 ? x : fallback;
}

}  // namespace

void COPROC_NVIDIA::set_peak_flops() {
    double x;
    if (clockRate) {
        // Cores per multiprocessor and operations per core and clock by
        // compute capability.
        int cores = 128, ops = 2;
        switch (major) {
            case 1:
                cores = 8;
                ops = 3;
                break;
            case 2:
                cores = minor ? 48 : 32;
                break;
            case 3:
                cores = 192;
                break;
        }
        x = (double)ops * cores * clockRate * 1000 * multiProcessorCount;
    } else if (opencl_prop.max_compute_units) {
        x = mega_product(opencl_prop.max_compute_units, opencl_prop.max_clock_frequency, 16);
    } else {
        x = NVIDIA_ATI_FALLBACK;
    }
    peak_flops = positive_or(x, NVIDIA_ATI_FALLBACK);
}

void COPROC_ATI::set_peak_flops() {
    double x;
    if (numberOfSIMD) {
        x = mega_product((uint32_t)numberOfSIMD, (uint32_t)wavefrontSize, 5, engineClock);
    } else if (opencl_prop.max_compute_units) {
        x = mega_product(opencl_prop.max_compute_units, opencl_prop.max_clock_frequency, 80);
    } else {
        x = NVIDIA_ATI_FALLBACK;
    }
    peak_flops = positive_or(x, NVIDIA_ATI_FALLBACK);
}

void COPROC_INTEL::set_peak_flops() {
    double x = INTEL_FALLBACK;
    if (opencl_prop.max_compute_units) {
        x = mega_product(opencl_prop.max_compute_units, opencl_prop.max_clock_frequency, 8);
    }
    peak_flops = positive_or(x, INTEL_FALLBACK);
}
