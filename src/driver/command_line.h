// The wrapper's command line, read once at start-up. Every option is
// optional, recognised anywhere and compared with the whole argument;
// anything else is logged once ("ignoring unknown argument %s") and ignored.
// --help, --version and --check [DIR] are modes of their own, taken before
// the runtime starts (information_modes.h).
//
//   --trickle <seconds>        CPU-time trickle period; 0 = none
//   --ncpus <count>            virtual CPUs, overriding the init data's ncpus
//   --memory_size_mb <MB>      read, but the VM keeps the job file's memory size
//   --vmimage <N>              disk image vm_image_N.vdi instead of vm_image.vdi
//   --register_only            register or create the VM, then stop
#pragma once

struct DRIVER_OPTIONS {
    double trickle_period = 0;
    double option_ncpus = 0;
    double option_memory_size_mb = 0;
    int option_vm_image = 0;
    bool option_register_only = false;
};

// Reads argv[1..argc-1] into options. An option that takes a value consumes
// the next argument (converted as atof or atoi would), and the options
// compared after it in the same pass see that next argument, so
// "--trickle --ncpus 2" gives trickle_period 0 and ncpus 2. An option with a
// value that stands last is ignored.
void read_command_line(int argc, char** argv, DRIVER_OPTIONS& options);
