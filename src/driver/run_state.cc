#include "driver/run_state.h"

int write_checkpoint_files(DRIVER_STATE& state) {
    return state.checkpoint.update(state.elapsed_time, state.current_cpu_time);
}
