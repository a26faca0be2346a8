// Reads arbitrary bytes as the job file vbox_job.xml, the way the wrapper
// does at start-up: from the current directory, through the logical name.
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "job/vbox_job.h"
#include "lib/text/text_stream.h"
#include "lib/util/checked_number.h"
#include "lib/xml/xml_reader.h"

namespace {

bool within(double x, double low, double high) {
    return x >= low && x <= high;
}

// What every parse must leave, whatever the input: expanded or kept rules
// all have nports 0 and both ports set, and every number is one a command
// line or a timer can take.
void check(const VBOX_JOB& job) {
    if (!within(job.memory_size_mb, 0, INT_MAX) || !within(job.job_duration, 0, MAX_INT_SECONDS) ||
        !within(job.minimum_checkpoint_interval, 0, MAX_INT_SECONDS) ||
        !within(job.pf_guest_port, 0, MAX_PORT) || !within(job.pf_host_port, 0, MAX_PORT))
        __builtin_trap();
    for (const VBOX_PORT_FORWARD& pf : job.port_forwards) {
        if (pf.nports != 0 || pf.host_port == 0 || pf.guest_port == 0) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = enter_private_slot();
    (void)ready;
    std::string text(reinterpret_cast<const char*>(data), size);

    // A link file would send the reader to any path, /dev/stdin or
    // /dev/urandom included; such inputs are read from memory instead.
    if (text.find("soft_link") != std::string::npos) {
        TEXT_STREAM stream;
        stream.init_read_buffer(text.c_str());
        XML_READER xp(&stream);
        VBOX_JOB job;
        job.parse(xp);
        check(job);
        return 0;
    }

    FILE* f = fopen("vbox_job.xml", "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
    VBOX_JOB job;
    job.parse();
    check(job);
    return 0;
}
