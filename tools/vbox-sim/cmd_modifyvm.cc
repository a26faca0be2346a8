// modifyvm <vm> <option> <value> ...: changes machine settings. Every option
// is read before anything changes, and the changes are saved together or not
// at all, as VBoxManage's session discards them on a failure. A powered-off
// or aborted machine takes every option; a running or paused one only those
// VirtualBox changes at run time through the VM's session (cable, NAT rules,
// line speed, CPU cap); a saved one only its description. Anything else is
// "not mutable".
#include <cstdio>
#include <string>
#include <vector>

#include "com_error.h"
#include "lib/text/strings.h"
#include "sim_context.h"

namespace {

// Turns the command line into a list of CHANGE entries, then runs them in order against one
// machine held in memory. The table kOptions drives both halves: find_option picks a row while the
// arguments are read, and the row's `when` and `apply` are used once the machine is loaded. The
// helpers above the table check a value, store it or print the error themselves, so a nonzero
// result only has to be passed up. The changes stay in the local SIM_MACHINE until save_machine
// runs at the end, which is why an early return drops them together.
const char* const kFile = "VBoxManageModifyVM.cpp";

// These are not levels that include one another. ALSO_SAVED does not cover a running machine, nor
// ALSO_RUNNING a saved one: `--description` is refused while the machine runs, `--nicspeed1` while
// it is saved. allowed() holds the rule.
enum WHEN { OFF_ONLY, ALSO_RUNNING, ALSO_SAVED };

// What one option checks and does. `apply` returns 0, or prints the error
// (with its result code) and returns 1.
struct OPTION {
    const char* name;
    // cmd_modifyvm collects exactly this many arguments before it queues the change, so `apply`
    // may index v[0] without a check of its own. A row that reads v[1] needs 2 here.
    int values;  // how many arguments follow the option
    WHEN when;
    const char* setter;  // the Context of a state error
    // A plain function pointer, so the lambdas in the table can capture nothing and cannot see
    // their own row. That is why they repeat the option's name, and the numeric ones the setter;
    // both copies have to be changed together.
    int (*apply)(SIM_MACHINE& m, const std::vector<std::string>& v);
};

// For a value that does not have the right form. It sets no context, whereas range_error, for a
// number that was read but lies outside its limits, names the setter that refused it.
int arg_error(const std::string& option, const std::string& value) {
    COM_ERROR e;
    e.message = "Invalid " + option + " argument '" + value + "'";
    e.code = NS_ERROR_INVALID_ARG;
    e.component = "SessionMachine";
    e.interface = "IMachine";
    return print_com_error(e);
}

int range_error(const std::string& message, const char* setter) {
    COM_ERROR e;
    e.message = message;
    e.code = NS_ERROR_INVALID_ARG;
    e.component = "SessionMachine";
    e.interface = "IMachine";
    e.context_call = setter;
    e.context_line = 760;
    e.context_file = kFile;
    return print_com_error(e);
}

// Whole strings are compared and case counts, so "NAT" does not match "nat".
bool one_of(const std::string& v, std::initializer_list<const char*> choices) {
    for (const char* c : choices) {
        if (v == c) return true;
    }
    return false;
}

int set_on_off(const std::string& option, const std::string& v, bool& field) {
    return parse_on_off(v, field) ? 0 : arg_error(option, v);
}

// The field is written only after the check, so a refused value leaves the old one in place.
int set_choice(const std::string& option, const std::string& v, std::string& field,
               std::initializer_list<const char*> choices) {
    if (!one_of(v, choices)) return arg_error(option, v);
    field = v;
    return 0;
}

// Fails in two ways with different messages. For `--cpus`, "four" gives "Invalid --cpus argument
// 'four'", while "65" gives "Invalid virtual CPU count: 65 (must be in range [1, 64])".
int set_int(const std::string& option, const std::string& v, long long lo, long long hi, int& field,
            const char* what, const char* setter) {
    long long n;
    if (!parse_int_arg(v, n)) return arg_error(option, v);
    if (n < lo || n > hi) {
        return range_error(std::string("Invalid ") + what + ": " + v + " (must be in range [" +
                               std::to_string(lo) + ", " + std::to_string(hi) + "])",
                           setter);
    }
    // The range was checked on the long long, before narrowing, so the cast loses nothing as long
    // as `hi` fits an int. The largest limit in the table, 100000000, does.
    field = static_cast<int>(n);
    return 0;
}

int set_boot(std::string& field, const std::string& option, const std::string& v) {
    return set_choice(option, v, field, {"none", "floppy", "dvd", "disk", "net"});
}

// "[name],tcp|udp,[host ip],host port,[guest ip],guest port"; an empty name
// becomes "<proto>_<host port>_<guest port>", as VirtualBox names it.
int add_nat_rule(SIM_MACHINE& m, const std::string& text) {
    std::vector<std::string> f;
    // Splits by hand so that empty fields keep their place: ",tcp,,2222,,22" gives "", "tcp", "",
    // "2222", "", "22", six fields with the ports at 3 and 5. A comma at the very end yields one
    // more empty field.
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        f.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    long long host_port, guest_port;
    // The order of these tests matters: the size is checked before f[1], f[3] and f[5] are
    // indexed, and a port is compared only after parse_int_arg has filled it in.
    if (f.size() != 6 || (f[1] != "tcp" && f[1] != "udp") || !parse_int_arg(f[3], host_port) ||
        !parse_int_arg(f[5], guest_port) || host_port < 0 || host_port > 65535 || guest_port < 0 ||
        guest_port > 65535) {
        return arg_error("--natpf1", text);
    }
    SIM_NAT_RULE r;
    // Built from the fields' text, not from the parsed numbers: ",tcp,,2222,,22" is named
    // "tcp_2222_22".
    r.name = f[0].empty() ? f[1] + "_" + f[3] + "_" + f[5] : f[0];
    r.proto = f[1];
    r.host_ip = f[2];
    r.host_port = static_cast<int>(host_port);
    r.guest_ip = f[4];
    r.guest_port = static_cast<int>(guest_port);
    // Runs after the default name is made, so generated names clash too: adding ",tcp,,2222,,22"
    // twice fails the second time. remove_nat_rule finds a rule by name alone and relies on names
    // being unique.
    for (const SIM_NAT_RULE& old : m.nat_rules) {
        if (old.name != r.name) continue;
        COM_ERROR e;
        e.message = "A NAT rule of this name already exists";
        e.code = NS_ERROR_INVALID_ARG;
        e.component = "NATEngineWrap";
        e.interface = "INATEngine";
        e.context_call =
            "AddRedirect(Bstr(strName).raw(), proto, Bstr(strHostIp).raw(), "
            "RTStrToUInt16(strHostPort), Bstr(strGuestIp).raw(), RTStrToUInt16(strGuestPort))";
        e.context_line = 1886;
        e.context_file = kFile;
        return print_com_error(e);
    }
    m.nat_rules.push_back(r);
    return 0;
}

int remove_nat_rule(SIM_MACHINE& m, const std::string& name) {
    for (size_t i = 0; i < m.nat_rules.size(); i++) {
        if (m.nat_rules[i].name != name) continue;
        // Later rules move down one place, so their Forwarding(n) numbers in showvminfo change as
        // well. The loop must end here, as `i` now stands for a different rule.
        m.nat_rules.erase(m.nat_rules.begin() + i);
        return 0;
    }
    COM_ERROR e;
    e.message = "A NAT rule of this name does not exist";
    e.code = NS_ERROR_INVALID_ARG;
    e.component = "NATEngineWrap";
    e.interface = "INATEngine";
    e.context_call = "RemoveRedirect(Bstr(ValueUnion.psz).raw())";
    e.context_line = 1906;
    e.context_file = kFile;
    return print_com_error(e);
}

// Shared by the serial and the parallel port options. The argument is stored as it was typed, not
// as two numbers; the split only checks that there are two parts.
int apply_uart(std::string& field, const std::string& option, const std::vector<std::string>& v) {
    // "off", or an I/O base and an IRQ ("0x3f8 4") in one argument.
    if (v[0] == "off") {
        field = "off";
        return 0;
    }
    std::vector<std::string> parts = split(v[0], ' ');
    if (parts.size() != 2) return arg_error(option, v[0]);
    field = v[0];
    return 0;
}

using V = const std::vector<std::string>&;

// Rows of the form `return m.x = v[0], 0` take free text: the comma expression assigns and then
// yields 0, so they cannot fail. The setter in a row serves state_error only; errors about the
// value name their own call.
const OPTION kOptions[] = {
    {"--description", 1, ALSO_SAVED, "COMSETTER(Description)(Bstr(ValueUnion.psz).raw())",
     [](SIM_MACHINE& m, V v) { return m.description = v[0], 0; }},
    {"--ostype", 1, OFF_ONLY, "COMSETTER(OSTypeId)(Bstr(ValueUnion.psz).raw())",
     [](SIM_MACHINE& m, V v) { return m.ostype = v[0], 0; }},
    {"--memory", 1, OFF_ONLY, "COMSETTER(MemorySize)(ValueUnion.u32)",
     [](SIM_MACHINE& m, V v) {
         return set_int("--memory", v[0], 4, 2097152, m.memory_mb, "RAM size",
                        "COMSETTER(MemorySize)(ValueUnion.u32)");
     }},
    {"--cpus", 1, OFF_ONLY, "COMSETTER(CPUCount)(ValueUnion.u32)",
     [](SIM_MACHINE& m, V v) {
         return set_int("--cpus", v[0], 1, 64, m.cpus, "virtual CPU count",
                        "COMSETTER(CPUCount)(ValueUnion.u32)");
     }},
    {"--cpuexecutioncap", 1, ALSO_RUNNING, "COMSETTER(CPUExecutionCap)(ValueUnion.u32)",
     [](SIM_MACHINE& m, V v) {
         return set_int("--cpuexecutioncap", v[0], 1, 100, m.cpu_execution_cap, "CPU execution cap",
                        "COMSETTER(CPUExecutionCap)(ValueUnion.u32)");
     }},
    {"--acpi", 1, OFF_ONLY, "COMSETTER(ACPIEnabled)(ValueUnion.f)",
     [](SIM_MACHINE& m, V v) { return set_on_off("--acpi", v[0], m.acpi); }},
    {"--ioapic", 1, OFF_ONLY, "COMSETTER(IOAPICEnabled)(ValueUnion.f)",
     [](SIM_MACHINE& m, V v) { return set_on_off("--ioapic", v[0], m.ioapic); }},
    {"--hwvirtex", 1, OFF_ONLY, "SetHWVirtExProperty(HWVirtExPropertyType_Enabled, ValueUnion.f)",
     [](SIM_MACHINE& m, V v) { return set_on_off("--hwvirtex", v[0], m.hwvirtex); }},
    {"--boot1", 1, OFF_ONLY, "SetBootOrder(1, DeviceType_HardDisk)",
     [](SIM_MACHINE& m, V v) { return set_boot(m.boot[0], "--boot1", v[0]); }},
    {"--boot2", 1, OFF_ONLY, "SetBootOrder(2, DeviceType_HardDisk)",
     [](SIM_MACHINE& m, V v) { return set_boot(m.boot[1], "--boot2", v[0]); }},
    {"--boot3", 1, OFF_ONLY, "SetBootOrder(3, DeviceType_HardDisk)",
     [](SIM_MACHINE& m, V v) { return set_boot(m.boot[2], "--boot3", v[0]); }},
    {"--boot4", 1, OFF_ONLY, "SetBootOrder(4, DeviceType_HardDisk)",
     [](SIM_MACHINE& m, V v) { return set_boot(m.boot[3], "--boot4", v[0]); }},
    {"--nic1", 1, OFF_ONLY, "COMSETTER(AttachmentType)(NetworkAttachmentType_NAT)",
     [](SIM_MACHINE& m, V v) {
         return set_choice(
             "--nic1", v[0], m.nic1,
             {"none", "null", "nat", "bridged", "intnet", "hostonly", "generic", "natnetwork"});
     }},
    {"--bridgeadapter1", 1, OFF_ONLY, "COMSETTER(BridgedInterface)(Bstr(ValueUnion.psz).raw())",
     [](SIM_MACHINE& m, V v) { return m.bridgeadapter1 = v[0], 0; }},
    {"--natdnsproxy1", 1, OFF_ONLY, "COMSETTER(DNSProxy)(ValueUnion.f)",
     [](SIM_MACHINE& m, V v) { return set_on_off("--natdnsproxy1", v[0], m.natdnsproxy1); }},
    {"--cableconnected1", 1, ALSO_RUNNING, "COMSETTER(CableConnected)(ValueUnion.f)",
     [](SIM_MACHINE& m, V v) { return set_on_off("--cableconnected1", v[0], m.cableconnected1); }},
    {"--nicspeed1", 1, ALSO_RUNNING, "COMSETTER(LineSpeed)(ValueUnion.u32)",
     [](SIM_MACHINE& m, V v) {
         return set_int("--nicspeed1", v[0], 0, 100000000, m.nicspeed1_kbps, "line speed",
                        "COMSETTER(LineSpeed)(ValueUnion.u32)");
     }},
    {"--nicbandwidthgroup1", 1, OFF_ONLY, "COMSETTER(BandwidthGroup)(bwGroup)",
     [](SIM_MACHINE& m, V v) {
         // Both "none" and an empty argument detach the adapter from its group, so a group that is
         // itself named "none" cannot be chosen here.
         if (v[0] == "none" || v[0].empty()) return m.nic_bandwidth_group.clear(), 0;
         for (const SIM_BANDWIDTH_GROUP& g : m.bandwidth_groups) {
             // The group must already exist on this machine and be of type "network"; one with the
             // right name but another type ends in the not-found error below.
             if (g.name == v[0] && g.type == "network") return m.nic_bandwidth_group = v[0], 0;
         }
         COM_ERROR e;
         e.message = "Could not find a bandwidth group named '" + v[0] + "'";
         e.code = VBOX_E_OBJECT_NOT_FOUND;
         e.component = "BandwidthControlWrap";
         e.interface = "IBandwidthControl";
         return print_com_error(e);
     }},
    {"--natpf1", 1, ALSO_RUNNING, "AddRedirect(...)",
     [](SIM_MACHINE& m, V v) { return add_nat_rule(m, v[0]); }},
    {"--usb", 1, OFF_ONLY, "COMSETTER(USBControllerEnabled)(ValueUnion.f)",
     [](SIM_MACHINE& m, V v) { return set_on_off("--usb", v[0], m.usb); }},
    {"--uart1", 1, OFF_ONLY, "COMSETTER(Enabled)(FALSE)",
     [](SIM_MACHINE& m, V v) { return apply_uart(m.uart[0], "--uart1", v); }},
    {"--uart2", 1, OFF_ONLY, "COMSETTER(Enabled)(FALSE)",
     [](SIM_MACHINE& m, V v) { return apply_uart(m.uart[1], "--uart2", v); }},
    {"--lpt1", 1, OFF_ONLY, "COMSETTER(Enabled)(FALSE)",
     [](SIM_MACHINE& m, V v) { return apply_uart(m.lpt[0], "--lpt1", v); }},
    {"--lpt2", 1, OFF_ONLY, "COMSETTER(Enabled)(FALSE)",
     [](SIM_MACHINE& m, V v) { return apply_uart(m.lpt[1], "--lpt2", v); }},
    {"--audio", 1, OFF_ONLY, "COMSETTER(Enabled)(false)",
     [](SIM_MACHINE& m, V v) {
         return set_choice("--audio", v[0], m.audio,
                           {"none", "null", "default", "pulse", "alsa", "oss"});
     }},
    {"--clipboard", 1, OFF_ONLY, "COMSETTER(ClipboardMode)(mode)",
     [](SIM_MACHINE& m, V v) {
         return set_choice("--clipboard", v[0], m.clipboard,
                           {"disabled", "hosttoguest", "guesttohost", "bidirectional"});
     }},
    {"--draganddrop", 1, OFF_ONLY, "COMSETTER(DnDMode)(mode)",
     [](SIM_MACHINE& m, V v) {
         return set_choice("--draganddrop", v[0], m.draganddrop,
                           {"disabled", "hosttoguest", "guesttohost", "bidirectional"});
     }},
    {"--vrde", 1, OFF_ONLY, "COMSETTER(Enabled)(ValueUnion.f)",
     [](SIM_MACHINE& m, V v) { return set_on_off("--vrde", v[0], m.vrde); }},
    {"--vrdeextpack", 1, OFF_ONLY, "COMSETTER(VRDEExtPack)(Bstr(ValueUnion.psz).raw())",
     [](SIM_MACHINE& m, V v) { return m.vrde_extpack = v[0], 0; }},
    {"--vrdeauthlibrary", 1, OFF_ONLY, "COMSETTER(AuthLibrary)(Bstr(ValueUnion.psz).raw())",
     [](SIM_MACHINE& m, V v) { return m.vrde_auth_library = v[0], 0; }},
    {"--vrdeauthtype", 1, OFF_ONLY, "COMSETTER(AuthType)(AuthType_Null)",
     [](SIM_MACHINE& m, V v) {
         return set_choice("--vrdeauthtype", v[0], m.vrde_auth_type, {"null", "external", "guest"});
     }},
    {"--vrdeport", 1, OFF_ONLY,
     "SetVRDEProperty(Bstr(\"TCP/Ports\").raw(), Bstr(ValueUnion.psz).raw())",
     [](SIM_MACHINE& m, V v) {
         long long port;
         // The word is replaced by the number at once, because showvminfo prints vrde_port as the
         // port in use and has no case for "default".
         if (v[0] == "default") return m.vrde_port = "3389", 0;
         // `port` has no value until parse_int_arg succeeds, so that call has to come first in the
         // condition.
         if (!parse_int_arg(v[0], port) || port < 0 || port > 65535) {
             return arg_error("--vrdeport", v[0]);
         }
         return m.vrde_port = v[0], 0;
     }},
    {"--vrdeaddress", 1, OFF_ONLY,
     "SetVRDEProperty(Bstr(\"TCP/Address\").raw(), Bstr(ValueUnion.psz).raw())",
     [](SIM_MACHINE& m, V v) { return m.vrde_address = v[0], 0; }},
};

// The pointer leads into the static table, so a CHANGE can keep it for the whole command. Null
// means that there is no such option.
const OPTION* find_option(const std::string& arg) {
    for (const OPTION& o : kOptions) {
        if (arg == o.name) return &o;
    }
    return nullptr;
}

struct CHANGE {
    const OPTION* option;
    std::vector<std::string> values;
};

// The context is the setter of the refused option, so with several options on the line the message
// shows which one the state did not permit.
int state_error(const SIM_MACHINE& m, const CHANGE& c) {
    COM_ERROR e;
    e.message =
        std::string("The machine is not mutable (state is ") + state_long_name(m.state) + ")";
    e.code = VBOX_E_INVALID_VM_STATE;
    e.component = "SessionMachine";
    e.interface = "IMachine";
    e.context_call = c.option->setter;
    e.context_line = 1480;
    e.context_file = kFile;
    return print_com_error(e);
}

bool allowed(const SIM_MACHINE& m, WHEN when) {
    switch (m.state) {
        case STATE_POWEROFF:
        case STATE_ABORTED:
            return true;
        case STATE_SAVED:
        case STATE_ABORTEDSAVED:
            return when == ALSO_SAVED;
        case STATE_RUNNING:
        case STATE_PAUSED:
        case STATE_LIVESNAPSHOTTING:
        case STATE_ONLINESNAPSHOTTING:
            return when == ALSO_RUNNING;
        // States not listed refuse every option, the description included; a machine in guru
        // meditation ends up here. A state added to the enum is refused too until it gets a case.
        default:
            return false;
    }
}

}  // namespace

int cmd_modifyvm(SIM_CONTEXT& ctx, ARGS& args) {
    std::string vm;
    if (!args.next(vm, "machine name or UUID")) return 2;
    std::vector<CHANGE> changes;
    while (!args.done()) {
        std::string arg = args.items[args.pos++];
        // "delete" has to be caught before the table lookup. The `--natpf1` row takes one value
        // and would read the word as a rule, which add_nat_rule rejects for lacking six fields.
        if (arg == "--natpf1" && !args.done() && args.peek() == "delete") {
            args.pos++;
            std::string name;
            if (!args.next(name, "NAT rule name")) return 2;
            // Static because the CHANGE keeps its address and is used after this loop has ended.
            // It stays out of kOptions, where the other `--natpf1` row has the same name.
            static const OPTION kDelete = {
                "--natpf1", 1, ALSO_RUNNING, "RemoveRedirect(Bstr(ValueUnion.psz).raw())",
                [](SIM_MACHINE& m, V v) { return remove_nat_rule(m, v[0]); }};
            changes.push_back({&kDelete, {name}});
            continue;
        }
        const OPTION* o = find_option(arg);
        if (!o) return unknown_option("modifyvm", arg);
        CHANGE c{o, {}};
        for (int i = 0; i < o->values; i++) {
            if (args.done()) {
                return syntax_error("modifyvm", "Missing value for option '" + arg + "'");
            }
            // Taken as it stands, even if it looks like an option: `--description --acpi` sets the
            // description to "--acpi".
            c.values.push_back(args.items[args.pos++]);
        }
        changes.push_back(c);
    }
    SIM_MACHINE m;
    // Comes after the whole line is parsed, so an unknown option or a missing value is reported
    // even when no such machine exists.
    if (!load_live_machine(ctx, vm, m)) {
        return machine_not_found(vm, "FindMachine(Bstr(a->argv[0]).raw(), machine.asOutParam())",
                                 547, kFile);
    }
    // Only a machine without a process is refused for its lock. One that has a process goes on,
    // and allowed() decides option by option. The check also applies when no option was given.
    if (!state_has_process(m.state) && !m.session_lock.empty()) {
        COM_ERROR e;
        e.message =
            "The machine '" + m.name + "' is already locked for a session (or being unlocked)";
        e.code = VBOX_E_INVALID_OBJECT_STATE;
        e.component = "MachineWrap";
        e.interface = "IMachine";
        e.context_call = "LockMachine(a->session, LockType_Write)";
        e.context_line = 525;
        e.context_file = kFile;
        return print_com_error(e);
    }
    // Each change sees the ones before it. `--natpf1 delete ssh --natpf1 ssh,tcp,,2222,,22`
    // replaces a rule, while the reverse order fails on the duplicate name. The first failure on
    // the line is the one reported, whether it is the state or the value.
    for (const CHANGE& c : changes) {
        if (!allowed(m, c.option->when)) return state_error(m, c);
        if (c.option->apply(m, c.values) != 0) return 1;
    }
    // A bare `modifyvm <vm>` succeeds once the machine is found and not locked, without rewriting
    // its settings file.
    if (changes.empty()) return 0;
    if (save_machine(m) != 0) {
        COM_ERROR e;
        e.message = "Could not save the settings file '" + m.settings_file + "'";
        e.code = VBOX_E_FILE_ERROR;
        e.component = "SessionMachine";
        e.interface = "IMachine";
        e.context_call = "SaveSettings()";
        e.context_line = 3200;
        e.context_file = kFile;
        return print_com_error(e);
    }
    return 0;
}
