/*
 * Walks the arguments from left to right and carries out the first information option found,
 * passing over words it does not know.
 */
#include "driver/information_modes.h"

#include <cstdio>
#include <cstring>

#include "driver/help_text.h"
#include "driver/job_check_command.h"

int run_information_mode(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--help")) {
            fputs(TESSARON_HELP_TEXT, stdout);
            return 0;
        }
        if (!strcmp(argv[i], "--version")) {
            fputs(tessaron_version_line(), stdout);
            return 0;
        }
        if (!strcmp(argv[i], "--check")) {
            // The folder is optional: in "--check --help" the next word is an option, so "." is
            // checked.
            bool has_folder = i + 1 < argc && strncmp(argv[i + 1], "--", 2) != 0;
            return run_job_check_command(has_folder ? argv[i + 1] : ".");
        }
    }
    return -1;
}
