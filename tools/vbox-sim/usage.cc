/*
 * Keeps the help text in one constant and hands out a pointer to it, which leaves the printing and
 * the choice of stream to the caller.
 */
#include "usage.h"

namespace {

// The adjacent literals join into a single string, so each line carries its own \n and the text
// already ends with one.
const char USAGE[] =
    "usage: vbox-sim [--help]\n"
    "       VBoxManage [-q] SUBCOMMAND [ARGUMENT]...\n"
    "       VBoxHeadless --startvm UUID --settings FILE\n"
    "\n"
    "vbox-sim stands in for VirtualBox: under the name VBoxManage (or any name\n"
    "but VBoxHeadless) it answers the command lines tessaron runs, with\n"
    "VirtualBox's texts, state rules and failures; as VBoxHeadless it is the\n"
    "VM process, with a guest that does what its script says. Put the folder\n"
    "holding it and its VBoxManage and VBoxHeadless links first on PATH.\n"
    "\n"
    "Environment:\n"
    "  VBOX_USER_HOME         the home holding its state; else $HOME/.VirtualBox,\n"
    "                         which it refuses when a real VirtualBox's settings\n"
    "                         are there: give it a folder of its own\n"
    "  VBOX_SIM_FAULTS        the fault and host rules (else vbox-sim-faults.txt\n"
    "                         in the home)\n"
    "  VBOX_SIM_GUEST_SCRIPT  the guest script (else vbox-sim-guest.txt in the\n"
    "                         VM's base folder)\n"
    "\n"
    "In the home: VirtualBox.xml (its registry), vbox-sim-calls.log (every\n"
    "invocation), vbox-sim-syntax-errors.log, VBoxSVC.log.\n"
    "See vbox-sim(1) and its README.\n";

}  // namespace

// The pointer leads to a static array: it stays valid for the whole run and must not be freed.
const char* sim_usage_text() {
    return USAGE;
}
