// The guest's progress file. Only its last 32 bytes are read, so the cost
// stays the same however long the guest lets it grow.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>

#include "driver/guest_services.h"
#include "driver/shared_folder.h"

namespace {

constexpr off_t TAIL_BYTES = 32;

}  // namespace

void read_fraction_done_file(double& fraction, const VBOX_BASE& vm) {
    const std::string& name = vm.fraction_done_filename;
    if (name.empty() || !check_job_file_name_once(name, "fraction_done_filename")) return;
    FILE* f = open_shared_file(name);
    if (!f) return;
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && st.st_size > TAIL_BYTES)
        fseeko(f, st.st_size - TAIL_BYTES, SEEK_SET);

    double value = 0;
    char line[256];
    while (fgets(line, sizeof(line), f)) {
        double number;
        // NaN is no progress a client could show.
        if (sscanf(line, "%lf", &number) == 1 && !std::isnan(number)) value = number;
    }
    fclose(f);
    if (value < 0) value = 0;
    if (value > 1) value = 1;
    fraction = value;
}
