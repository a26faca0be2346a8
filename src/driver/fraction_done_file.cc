// The guest's progress file. Only its last 32 bytes are read, so the cost
// stays the same however long the guest lets it grow.
#include "driver/fraction_done_text.h"
#include "driver/guest_services.h"
#include "driver/shared_folder.h"

namespace {

constexpr long TAIL_BYTES = 32;

}  // namespace

void read_fraction_done_file(double& fraction, const VBOX_BASE& vm) {
    const std::string& name = vm.fraction_done_filename;
    if (name.empty() || !check_job_file_name_once(name, "fraction_done_filename")) return;
    std::string tail;
    if (read_shared_file(name, tail, TAIL_BYTES) != 0) return;
    fraction = parse_fraction_done_text(tail.data(), tail.size());
}
