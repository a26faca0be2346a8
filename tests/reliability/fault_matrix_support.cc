/*
 * Holds the action halves of the fault rules, which the tests append to an "on <subcommand>"
 * prefix to make a whole line.
 */
#include "reliability/fault_matrix_support.h"

#include <chrono>
#include <cstdio>
#include <fstream>

#include "e2e/e2e_harness.h"

// The hex code must stay equal to CODE_SESSION_LOCK, whose decimal form a test expects in the log.
const char* const DO_LOCK =
    "do error VBOX_E_INVALID_OBJECT_STATE 0x80bb0007 The machine 'x' is already locked for a "
    "session (or being unlocked)\n";
const char* const DO_SERVICE =
    "do error CO_E_SERVER_EXEC_FAILURE 0x80080005 Failed to create the VirtualBox object!\n";
const char* const DO_RPC = "do rpc-unavailable\n";
const char* const DO_E_FAIL = "do error E_FAIL 0x80004005 Unexpected failure\n";
const char* const DO_HANG = "do hang 100000\n";
const char* const DO_GARBAGE = "do garbage\n";
const char* const DO_SILENT = "do silent\n";
const char* const DO_NO_VMSTATE = "do no-vmstate\n";
