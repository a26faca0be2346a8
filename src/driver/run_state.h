// The driver's run state: everything main keeps from its first instruction to
// the process's end. Start-up fills it, the monitoring loop advances it, and
// the guest services read and update the parts they are given.
#pragma once

#include <memory>
#include <string>

#include "controller/vbox_base.h"
#include "driver/command_line.h"
#include "job/vbox_checkpoint.h"
#include "runtime/app_init_data.h"

// The delay of every temporary exit the driver decides itself.
constexpr int DRIVER_TEMPORARY_EXIT_DELAY = 86400;
// The exit status of a VM that ended early without an exit code of its own.
constexpr int DRIVER_PREMATURE_EXIT_STATUS = 194;
// main's status when the job's duration was used up before the start.
constexpr int DRIVER_DURATION_USED_UP_STATUS = 197;
// The exit status when the guest ran out of memory.
constexpr int DRIVER_GUEST_OUT_OF_MEMORY_STATUS = 205;

struct DRIVER_STATE {
    APP_INIT_DATA init_data;        // the driver's copy, refreshed on a preference change
    std::unique_ptr<VBOX_BASE> vm;  // the controller and job description
    VBOX_CHECKPOINT checkpoint;     // last saved state; written back at every checkpoint
    DRIVER_OPTIONS options;         // the command line

    double elapsed_time = 0;             // job elapsed time, counted by the loop
    double current_cpu_time = 0;         // CPU time reported to the client
    double starting_cpu_time = 0;        // CPU time carried over from the checkpoint
    double last_checkpoint_elapsed = 0;  // elapsed_time at the last checkpoint
    double last_checkpoint_cpu = 0;      // current_cpu_time at the last checkpoint
    double status_report_elapsed = 0;    // elapsed_time at the last status block in the log
    double checkpoint_offset = 0;        // added once to the first checkpoint interval
    double job_fraction_done = 0;        // fraction done reported to the client
    double bytes_sent_total = 0;         // network counters last read from the VM
    double bytes_received_total = 0;
    bool report_network_bytes = false;     // the counters changed and were not reported yet
    double network_check_countdown = 600;  // iterations to the next read of the counters
    int loop_count = 0;                    // monitoring-loop iterations so far

    int temporary_exit_delay = DRIVER_TEMPORARY_EXIT_DELAY;
    int trigger_exit_code = 0;  // from a completion or temporary-exit trigger file
    bool trigger_is_notice = false;
    std::string trigger_message;

    double online_deadline = 0;  // end of the wait for the VM to come online
};

// Writes the checkpoint files with the state's elapsed and CPU time; the
// record's ports are the ones start-up put there.
int write_checkpoint_files(DRIVER_STATE& state);

// current_cpu_time: the VM's process tree plus what earlier runs used.
void refresh_cpu_time(DRIVER_STATE& state);

// The status report that also names the VM's process and carries the
// traffic totals. The runtime's result (-103 when the channel is full).
int report_status_with_vm_process(const DRIVER_STATE& state);

// The traffic totals, when they wait, in that report; the flag is cleared once
// the runtime took it. False when nothing waited or the channel was full.
bool report_waiting_network_bytes(DRIVER_STATE& state);
