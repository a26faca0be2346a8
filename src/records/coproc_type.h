// Processor types of the coprocessor records and their names.
#pragma once

enum PROC_TYPE {
    PROC_TYPE_CPU = 0,
    PROC_TYPE_NVIDIA_GPU = 1,
    PROC_TYPE_AMD_GPU = 2,
    PROC_TYPE_INTEL_GPU = 3,
    PROC_TYPE_MINER_ASIC = 4,
    NPROC_TYPES = 5,
};

// "CPU", "NVIDIA" (or "CUDA"), "ATI", "intel_gpu", "miner_asic"; -1 for any
// other text.
int type_of(const char* type);
// The type's element text; "unknown" for any other value.
const char* type_text(int type);
// "CPU", "NVIDIA GPU", "AMD/ATI GPU", "Intel GPU", "Miner ASIC"; "unknown".
const char* type_display_name(int type);
