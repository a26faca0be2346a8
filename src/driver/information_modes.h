// The ways of running tessaron that only inform: --help, --version and
// --check. They start no runtime and write no file, so that they can be
// run anywhere, a slot included, without disturbing it.
#pragma once

// The exit status of the mode the command line asks for, after carrying it
// out; -1 when it asks for none and the job is to run.
int run_information_mode(int argc, char** argv);
