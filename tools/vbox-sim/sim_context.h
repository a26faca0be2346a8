// What every VBoxManage subcommand handler gets: the home (locked), the
// registry, the fault settings and its arguments. A handler prints its
// output to stdout and its errors to stderr, as VBoxManage does, saves what
// it changed, and returns the exit status (0, 1 for errors, 2 for syntax).
#pragma once

#include "args.h"
#include "faults.h"
#include "registry.h"
#include "sim_home.h"

struct SIM_CONTEXT {
    SIM_HOME home;
    SIM_LOCK lock;
    SIM_REGISTRY registry;
    SIM_FAULTS faults;
    FAULT_EFFECT effect;
};

typedef int (*SUBCOMMAND_HANDLER)(SIM_CONTEXT& ctx, ARGS& args);

// The handlers, by subcommand.
int cmd_version(SIM_CONTEXT& ctx, ARGS& args);  // --version
int cmd_list(SIM_CONTEXT& ctx, ARGS& args);
int cmd_showvminfo(SIM_CONTEXT& ctx, ARGS& args);
int cmd_createvm(SIM_CONTEXT& ctx, ARGS& args);
int cmd_registervm(SIM_CONTEXT& ctx, ARGS& args);
int cmd_unregistervm(SIM_CONTEXT& ctx, ARGS& args);
int cmd_discardstate(SIM_CONTEXT& ctx, ARGS& args);
int cmd_modifyvm(SIM_CONTEXT& ctx, ARGS& args);
int cmd_storagectl(SIM_CONTEXT& ctx, ARGS& args);
int cmd_storageattach(SIM_CONTEXT& ctx, ARGS& args);
int cmd_sharedfolder(SIM_CONTEXT& ctx, ARGS& args);
int cmd_bandwidthctl(SIM_CONTEXT& ctx, ARGS& args);
int cmd_showhdinfo(SIM_CONTEXT& ctx, ARGS& args);
int cmd_closemedium(SIM_CONTEXT& ctx, ARGS& args);
int cmd_startvm(SIM_CONTEXT& ctx, ARGS& args);
int cmd_controlvm(SIM_CONTEXT& ctx, ARGS& args);
int cmd_snapshot(SIM_CONTEXT& ctx, ARGS& args);
int cmd_debugvm(SIM_CONTEXT& ctx, ARGS& args);

// Loads the machine named by name_or_uuid, first noticing a VM process that
// died without saying so (its state becomes "aborted", as VBoxSVC notices a
// crashed session). False when it is not registered (nothing printed).
bool load_live_machine(SIM_CONTEXT& ctx, const std::string& name_or_uuid, SIM_MACHINE& m);
