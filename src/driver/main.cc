// tessaron: runs one computing job inside a VirtualBox VM on behalf of the
// VELTO client, in the slot directory the client started it in.
#include <exception>

#include "driver/information_modes.h"
#include "driver/monitoring_loop.h"
#include "driver/startup.h"
#include "driver/unexpected_failure.h"

int main(int argc, char** argv) {
    int informed = run_information_mode(argc, argv);
    if (informed >= 0) return informed;
    DRIVER_STATE state;
    // An exception past here would abort the process with the VM still
    // running and no restart asked for.
    try {
        int status = start_up(argc, argv, state);
        if (status) return status;
        run_monitoring_loop(state);
    } catch (const std::exception& e) {
        end_after_exception(state, e.what());
    } catch (...) {
        end_after_exception(state, "unknown exception");
    }
}
