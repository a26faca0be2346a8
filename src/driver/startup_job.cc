// Start-up, from the job file to the checkpoint: what the VM is to be and
// how much of the job is already done. Nothing here changes a VM, except
// removing what is left of one whose job was already finishing.
#include <cmath>
#include <cstdio>

#include "driver/exit_paths.h"
#include "driver/finish_under_way.h"
#include "driver/startup.h"
#include "driver/startup_steps.h"
#include "lib/log/log_msg.h"
#include "lib/util/checked_number.h"
#include "lib/util/md5.h"
#include "runtime/runtime_state.h"

namespace {

// Formatted names are built in buffers of this size.
constexpr size_t NAME_BUFFER = 256;
// The digest digits that make a VM name unique to its result.
constexpr size_t VM_NAME_DIGEST_DIGITS = 16;

std::string numbered_name(const char* stem, int number, const char* extension) {
    char buf[NAME_BUFFER];
    snprintf(buf, sizeof(buf), "%s_%d.%s", stem, number, extension);
    return buf;
}

}  // namespace

std::string vm_cpu_count_text(double init_data_ncpus, double option_ncpus) {
    if (init_data_ncpus <= 1 && option_ncpus <= 1) return "1";
    double count = option_ncpus != 0 ? option_ncpus : init_data_ncpus;
    char buf[NAME_BUFFER];
    snprintf(buf, sizeof(buf), "%d", saturated_int(ceil(count)));
    return buf;
}

void name_vm_and_media(VBOX_BASE& vm, const APP_INIT_DATA& init_data, const DRIVER_OPTIONS& options,
                       bool standalone) {
    vm.vm_base_name = "velto_";
    vm.image_file_name = "vm_image.vdi";
    if (standalone) {
        vm.vm_base_name += "standalone";
        vm.vm_description = "standalone";
        if (vm.enable_floppyio) {
            char buf[NAME_BUFFER];
            snprintf(buf, sizeof(buf), "%s.%s", "vm_floppy", "img");
            vm.floppy_file_name = buf;
        }
    } else {
        std::string result_name = init_data.result_name;
        std::string digest = md5_string(result_name.data(), static_cast<int>(result_name.size()));
        vm.vm_base_name += digest.substr(0, VM_NAME_DIGEST_DIGITS);
        vm.vm_description = result_name;
        if (options.option_vm_image) {
            vm.image_file_name = numbered_name("vm_image", options.option_vm_image, "vdi");
        }
        if (vm.enable_floppyio) {
            vm.floppy_file_name = numbered_name("vm_floppy", init_data.slot, "img");
        }
    }
    if (vm.enable_cache_disk) vm.cache_disk_file_name = "vm_cache.vdi";
    if (vm.enable_isocontextualization) vm.iso_file_name = "vm_isocontext.iso";
    vm.vm_cpu_count = vm_cpu_count_text(init_data.ncpus, options.option_ncpus);
    if (init_data.vbox_window && !init_data.using_sandbox) vm.headless = false;
}

void restore_from_checkpoint(DRIVER_STATE& state) {
    // A missing or broken file leaves the values it did not give at 0, so
    // a fresh slot starts from nothing.
    state.checkpoint.parse();
    const VBOX_CHECKPOINT& c = state.checkpoint;
    state.elapsed_time = c.elapsed_time;
    state.current_cpu_time = c.cpu_time;
    state.starting_cpu_time = c.cpu_time;
    state.last_checkpoint_cpu = c.cpu_time;
    state.last_checkpoint_elapsed = c.elapsed_time;
    // The ports chosen when the VM was created are kept across restarts;
    // the job file's own host port never survives this.
    state.vm->pf_host_port = c.webapi_port;
    state.vm->remote_desktop_port = c.remote_desktop_port;
}

int start_up_job(DRIVER_STATE& state) {
    VBOX_BASE& vm = *state.vm;
    log_job_check(state.options);
    int retval = vm.parse();
    if (retval) {
        log_msg("ERROR: Cannot parse job file: %d", retval);
        end_with_status(retval);
    }
    log_msg("Detected: Minimum checkpoint interval (%f seconds)", vm.minimum_checkpoint_interval);
    if (vm.enable_shared_directory) {
        prepare_shared_directory();
        if (!vm.copy_to_shared.empty()) copy_files_to_shared(vm.copy_to_shared);
    }
    name_vm_and_media(vm, state.init_data, state.options, is_standalone());
    finish_what_was_under_way(state);
    restore_from_checkpoint(state);
    if (vm.job_duration != 0 && state.elapsed_time > vm.job_duration) {
        log_msg("Ending: the job's duration of %d seconds was used up before this start.",
                saturated_int(vm.job_duration));
        return DRIVER_DURATION_USED_UP_STATUS;
    }
    return 0;
}
