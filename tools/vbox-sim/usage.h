// vbox-sim's own usage, for "vbox-sim --help": under its VirtualBox names it
// answers as VirtualBox's programs do.
#pragma once

// The text --help and -h print.
const char* sim_usage_text();
