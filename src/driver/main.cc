// tessaron: runs one computing job inside a VirtualBox VM on behalf of the
// VELTO client, in the slot directory the client started it in.
#include "driver/monitoring_loop.h"
#include "driver/startup.h"

int main(int argc, char** argv) {
    DRIVER_STATE state;
    int status = start_up(argc, argv, state);
    if (status) return status;
    run_monitoring_loop(state);
}
