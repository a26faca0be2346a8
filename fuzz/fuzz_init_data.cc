// Reads arbitrary bytes as init_data.xml, then copies, assigns, writes and
// destroys the record, so that the owned project preferences text is freed
// exactly once whatever the parse left behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "runtime/app_init_data.h"
#include "runtime/init_data_file.h"

namespace {

void write_to_memory(const APP_INIT_DATA& aid) {
    char* buf = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buf, &size);
    if (!out) return;
    write_init_data(out, aid);
    fclose(out);
    free(buf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = silence_stderr();
    (void)ready;
    if (!size) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    FILE* f = fmemopen(bytes.data(), size, "r");
    if (!f) return 0;
    APP_INIT_DATA* aid = new APP_INIT_DATA;
    parse_init_data_file(f, *aid);
    fclose(f);

    APP_INIT_DATA* copy = new APP_INIT_DATA(*aid);
    APP_INIT_DATA* assigned = new APP_INIT_DATA;
    *assigned = *aid;
    APP_INIT_DATA& same = *assigned;
    *assigned = same;
    delete aid;
    write_to_memory(*copy);
    write_to_memory(*assigned);
    *copy = APP_INIT_DATA();
    delete copy;
    delete assigned;
    return 0;
}
