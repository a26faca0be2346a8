// slot-runner: a test client for jobs that use the application runtime. See
// README.md.
#include <cstdio>
#include <string>

#include "options.h"
#include "scenario.h"
#include "session.h"
#include "summary.h"

// Exit status 2 stands for a bad command line or scenario, 1 for a session that returned an error,
// and 0 for the rest. A request for help also arrives as a failure of parse_options, told apart by
// the error text "help", and is answered on standard output with 0.
int main(int argc, char** argv) {
    RUNNER_OPTIONS o;
    std::string error;
    if (parse_options(argc, argv, o, error)) {
        if (error == "help") {
            fputs(usage_text(), stdout);
            return 0;
        }
        fprintf(stderr, "slot-runner: %s\n%s", error.c_str(), usage_text());
        return 2;
    }
    SCENARIO scenario;
    if (!o.scenario_file.empty() && read_scenario_file(o.scenario_file, scenario, error)) {
        fprintf(stderr, "slot-runner: scenario %s: %s\n", o.scenario_file.c_str(), error.c_str());
        return 2;
    }
    SESSION_RESULT result;
    // The summary is printed whether or not the session failed; only the exit status differs.
    int retval = run_session(o, scenario, result);
    std::string summary = o.json ? summary_json(result) : summary_text(result);
    fputs(summary.c_str(), stdout);
    return retval ? 1 : 0;
}
