/*
 * Keeps one record for the process, which load_init_data refills in place and get_init_data hands
 * out as a copy.
 */
#include "runtime/init_data_store.h"

#include <cstdio>

#include "lib/fs/file_info.h"
#include "lib/fs/file_io.h"
#include "lib/text/error_codes.h"
#include "runtime/init_data_file.h"
#include "runtime/message_prefix.h"

namespace {

const char* const INIT_DATA_FILE = "init_data.xml";

}  // namespace

APP_INIT_DATA& runtime_init_data() {
    // Built on the first call; later calls give the same object.
    static APP_INIT_DATA aid;
    return aid;
}

int load_init_data() {
    APP_INIT_DATA& aid = runtime_init_data();
    aid.release_project_preferences();
    clear_init_data(aid);
    // Set before the file is tried, so it holds when opening fails or the root is missing.
    aid.checkpoint_period = 300;

    char prefix[256];
    FILE* f = file_exists(INIT_DATA_FILE) ? fopen_retry(INIT_DATA_FILE, "r") : nullptr;
    if (!f) {
        fprintf(stderr, "%s Can't open init data file - running in standalone mode\n",
                runtime_message_prefix(prefix, sizeof(prefix)));
        return ERR_FOPEN;
    }
    int retval = parse_init_data_file(f, aid);
    // Closed before the result is checked, so a failed parse doesn't leak the file.
    fclose(f);
    if (retval) {
        fprintf(stderr, "%s Can't parse init data file - running in standalone mode\n",
                runtime_message_prefix(prefix, sizeof(prefix)));
        return retval;
    }
    return 0;
}

int get_init_data(APP_INIT_DATA& aid) {
    aid = runtime_init_data();
    return 0;
}
