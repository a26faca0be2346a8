// VBOX_BASE's own operations: construction, the version test and the small
// slot and floppy operations.
#include "controller/vbox_base.h"

#include <unistd.h>

#include "controller/vbox_output.h"

VBOX_BASE::VBOX_BASE() {}

// The floppy channel goes with the controller (unique_ptr).
VBOX_BASE::~VBOX_BASE() {}

bool VBOX_BASE::virtualbox_version_newer_than(int major, int minor, int release) {
    return vbox_version_newer(version_text, major, minor, release);
}

bool VBOX_BASE::slot_directory(std::string& dir) {
    // A working directory longer than the buffer fails getcwd; dir is then
    // left as it was and the caller sees false.
    char buf[256];
    if (!getcwd(buf, sizeof(buf))) return false;
    dir = buf;
    return !dir.empty();
}

int VBOX_BASE::read_floppy(std::string& data) {
    if (!enable_floppyio || !floppy) return 1;
    // The string form would hand back an older text after a failed receive.
    floppy->receive(data);
    return 0;
}

int VBOX_BASE::write_floppy(const std::string& data) {
    if (!enable_floppyio || !floppy) return 1;
    // A failed send is recorded in the channel itself; the caller sends once
    // and has nothing to do about it.
    floppy->send(data);
    return 0;
}
