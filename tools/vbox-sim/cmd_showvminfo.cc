// showvminfo <vm> [--machinereadable]: the machine's settings and state in
// the key layout VirtualBox 6.x/7.x prints (name= first, VMState= with
// VMStateChangeTime=, storage slots, NIC keys, Forwarding(n), vrde keys,
// shared folders, snapshots), and a short human-readable form.
#include <cctype>
#include <cstdio>
#include <string>

#include "com_error.h"
#include "sim_context.h"

namespace {

// Loads one machine and prints it to standard output in one of two forms, without changing it. The
// machine-readable form is written strictly from top to bottom by print_machine_readable, which
// calls the storage, network, VRDE and snapshot printers at their places in the key order. Two
// things besides the machine shape it: the version set in the context's faults, which adds or
// drops keys, and whether the state has a process, which adds the session keys. The human form
// depends on the machine alone.
const char* const kFile = "VBoxManageInfo.cpp";

// "Ubuntu (64-bit)" for "Ubuntu_64": what VirtualBox shows for the ids
// tessaron's jobs use; an id not in the table is shown as it is.
const char* os_description(const std::string& id) {
    // Pairs of id and description, searched from the top by exact match.
    static const char* const kTable[][2] = {
        {"Other", "Other/Unknown"},
        {"Other_64", "Other/Unknown (64-bit)"},
        {"Linux", "Other Linux (32-bit)"},
        {"Linux_64", "Other Linux (64-bit)"},
        {"Linux26", "Linux 2.6 / 3.x / 4.x (32-bit)"},
        {"Linux26_64", "Linux 2.6 / 3.x / 4.x (64-bit)"},
        {"Ubuntu", "Ubuntu (32-bit)"},
        {"Ubuntu_64", "Ubuntu (64-bit)"},
        {"Debian", "Debian (32-bit)"},
        {"Debian_64", "Debian (64-bit)"},
        {"Fedora", "Fedora (32-bit)"},
        {"Fedora_64", "Fedora (64-bit)"},
        {"RedHat", "Red Hat (32-bit)"},
        {"RedHat_64", "Red Hat (64-bit)"},
        {"ArchLinux", "Arch Linux (32-bit)"},
        {"ArchLinux_64", "Arch Linux (64-bit)"},
        {"Windows7", "Windows 7 (32-bit)"},
        {"Windows7_64", "Windows 7 (64-bit)"},
        {"Windows10", "Windows 10 (32-bit)"},
        {"Windows10_64", "Windows 10 (64-bit)"},
    };
    for (const auto& row : kTable) {
        if (id == row[0]) return row[1];
    }
    // This points into the caller's string, so the caller must keep `id` alive while it uses the
    // result. Passing a temporary would leave the pointer dangling; the callers here pass
    // m.ostype.
    return id.c_str();
}

// A value in double quotes; quotes and backslashes in it escaped, as
// VirtualBox escapes names and paths of machine-readable output.
std::string q(const std::string& s) {
    // Adds the outer quotes itself, so format strings use a bare %s with it: a"b comes out as
    // "a\"b". Values printed without q() need the quotes in the format instead.
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

const char* on_off(bool b) {
    return b ? "on" : "off";
}

// The MAC address VirtualBox would have generated: its 080027 prefix and
// three bytes taken from the machine's UUID, so it stays the same.
std::string mac_address(const SIM_MACHINE& m) {
    // Keeps only the hex digits of the UUID, in upper case, so the dashes cannot end up in the
    // address. The cast is needed because isxdigit is undefined for negative char values.
    std::string hex;
    for (char c : m.uuid) {
        if (isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(toupper(c));
    }
    while (hex.size() < 6) hex += '0';
    // The last six digits are used: a UUID ending in 0242ac1a9f3c gives 0800271A9F3C. The padding
    // above keeps the subtraction from wrapping when the UUID has fewer than six digits.
    return "080027" + hex.substr(hex.size() - 6);
}

// Brings the spellings a settings file may hold to the one that is printed. Other types are
// returned as a pointer into `c`, valid only as long as the controller is.
const char* controller_type_name(const SIM_CONTROLLER& c) {
    const std::string& t = c.controller;
    if (t == "IntelAHCI" || t == "IntelAhci") return "IntelAhci";
    if (t == "LSILogic" || t == "LsiLogic") return "LsiLogic";
    if (t == "LSILogicSAS" || t == "LsiLogicSas") return "LsiLogicSas";
    return t.c_str();
}

// The limit of the bus, used for the maxportcount key only. How many slots are listed depends on
// the controller's own portcount. IDE has no line of its own and gets the final 2.
int max_port_count(const SIM_CONTROLLER& c) {
    if (c.bus == "sata" || c.bus == "SATA") return 30;
    if (c.bus == "floppy") return 1;
    if (c.bus == "scsi" || c.bus == "SCSI") return 16;
    if (c.bus == "sas" || c.bus == "SAS") return 255;
    return 2;
}

// IDE has a master and a slave per port, floppy two drives; the others one.
int devices_per_port(const SIM_CONTROLLER& c) {
    return c.bus == "ide" || c.bus == "IDE" || c.bus == "floppy" ? 2 : 1;
}

// Null means that the slot is free, which is not the same as a drive without a medium:
// print_storage prints "none" for the first and "emptydrive" for the second.
const SIM_ATTACHMENT* attachment_at(const SIM_CONTROLLER& c, int port, int device) {
    for (const SIM_ATTACHMENT& a : c.attachments) {
        if (a.port == port && a.device == device) return &a;
    }
    return nullptr;
}

// Goes over the controllers twice, because the keys of all controllers come before the first slot.
// The controller keys carry an index, the slot keys the controller's name.
void print_storage(const SIM_MACHINE& m, bool v70) {
    for (size_t i = 0; i < m.controllers.size(); i++) {
        const SIM_CONTROLLER& c = m.controllers[i];
        int instance = 0;
        // Counts the earlier controllers on the same bus by adding up bools: for ide, sata, sata
        // the instances are 0, 0 and 1.
        for (size_t j = 0; j < i; j++) instance += m.controllers[j].bus == c.bus;
        printf("storagecontrollername%zu=%s\n", i, q(c.name).c_str());
        printf("storagecontrollertype%zu=\"%s\"\n", i, controller_type_name(c));
        printf("storagecontrollerinstance%zu=\"%d\"\n", i, instance);
        printf("storagecontrollermaxportcount%zu=\"%d\"\n", i, max_port_count(c));
        printf("storagecontrollerportcount%zu=\"%d\"\n", i, c.portcount);
        printf("storagecontrollerbootable%zu=\"on\"\n", i);
    }
    for (const SIM_CONTROLLER& c : m.controllers) {
        // Walks the slots rather than the attachments, so free ones are listed too. An IDE
        // controller with two ports gives 0-0, 0-1, 1-0 and 1-1. An attachment on a port at or
        // above portcount is not printed.
        for (int port = 0; port < c.portcount; port++) {
            for (int dev = 0; dev < devices_per_port(c); dev++) {
                std::string slot = std::to_string(port) + "-" + std::to_string(dev);
                const SIM_ATTACHMENT* a = attachment_at(c, port, dev);
                if (!a) {
                    printf("\"%s-%s\"=\"none\"\n", c.name.c_str(), slot.c_str());
                    continue;
                }
                if (a->medium.empty()) {
                    printf("\"%s-%s\"=\"emptydrive\"\n", c.name.c_str(), slot.c_str());
                } else {
                    // Storage paths are printed as they are (no escaping).
                    printf("\"%s-%s\"=\"%s\"\n", c.name.c_str(), slot.c_str(), a->medium.c_str());
                    printf("\"%s-ImageUUID-%s\"=\"%s\"\n", c.name.c_str(), slot.c_str(),
                           a->medium_uuid.c_str());
                }
                if (a->type == "dvddrive") {
                    printf("\"%s-IsEjected-%s\"=\"off\"\n", c.name.c_str(), slot.c_str());
                } else if (a->type == "hdd" && v70 && c.bus != "ide" && c.bus != "IDE") {
                    // These three keys appear only for hard disks on a bus other than IDE, and
                    // only from version 7.0 on.
                    printf("\"%s-hot-pluggable-%s\"=\"off\"\n", c.name.c_str(), slot.c_str());
                    printf("\"%s-nonrotational-%s\"=\"off\"\n", c.name.c_str(), slot.c_str());
                    printf("\"%s-discard-%s\"=\"off\"\n", c.name.c_str(), slot.c_str());
                }
            }
        }
    }
}

// With "none" the single nic1 key replaces the whole block, stored NAT rules included. For the
// other attachments the block is the same, apart from the keys that belong to "nat" or "bridged".
void print_network(const SIM_MACHINE& m) {
    if (m.nic1 == "none") {
        printf("nic1=\"none\"\n");
    } else {
        if (m.nic1 == "nat") printf("natnet1=\"nat\"\n");
        if (m.nic1 == "bridged") printf("bridgeadapter1=%s\n", q(m.bridgeadapter1).c_str());
        printf("macaddress1=\"%s\"\n", mac_address(m).c_str());
        printf("cableconnected1=\"%s\"\n", on_off(m.cableconnected1));
        printf("nic1=%s\n", q(m.nic1).c_str());
        printf("nictype1=\"82540EM\"\n");
        printf("nicspeed1=\"%d\"\n", m.nicspeed1_kbps);
        if (m.nic1 == "nat") {
            printf(
                "mtu=\"0\"\nsockSnd=\"64\"\nsockRcv=\"64\"\ntcpWndSnd=\"64\"\ntcpWndRcv=\"64\"\n");
        }
        // Not limited to "nat": rules stored on the machine are listed for a bridged adapter as
        // well. Empty addresses leave empty fields, as in Forwarding(0)="ssh,tcp,,2222,,22".
        for (size_t i = 0; i < m.nat_rules.size(); i++) {
            const SIM_NAT_RULE& r = m.nat_rules[i];
            printf("Forwarding(%zu)=\"%s,%s,%s,%d,%s,%d\"\n", i, r.name.c_str(), r.proto.c_str(),
                   r.host_ip.c_str(), r.host_port, r.guest_ip.c_str(), r.guest_port);
        }
    }
    // The machine has settings for the first adapter only, so the other seven are fixed.
    for (int n = 2; n <= 8; n++) printf("nic%d=\"none\"\n", n);
}

// When the server is disabled, the one key vrde="off" is the whole output. `online` affects
// vrdeport alone; vrdeports shows the configured port in either case.
void print_vrde(const SIM_MACHINE& m, bool online) {
    printf("vrde=\"%s\"\n", on_off(m.vrde));
    if (!m.vrde) return;
    // vrdeport is the port in use: -1 until a VM process has the server up.
    printf("vrdeport=%s\n", online ? m.vrde_port.c_str() : "-1");
    printf("vrdeports=%s\n", q(m.vrde_port).c_str());
    printf("vrdeaddress=%s\n", q(m.vrde_address).c_str());
    printf("vrdeauthtype=%s\n", q(m.vrde_auth_type).c_str());
    printf("vrdemulticon=\"off\"\nvrdereusecon=\"off\"\nvrdevideochannel=\"off\"\n");
    printf("vrdeproperty[TCP/Ports]=%s\n", q(m.vrde_port).c_str());
    printf("vrdeproperty[TCP/Address]=%s\n", q(m.vrde_address).c_str());
}

// A snapshot whose parent is not in the list counts as a root as well. Otherwise neither it nor
// its children would be reached by print_snapshot_tree.
bool is_root_snapshot(const SIM_MACHINE& m, const SIM_SNAPSHOT& s) {
    if (s.parent_uuid.empty()) return true;
    for (const SIM_SNAPSHOT& p : m.snapshots) {
        if (p.uuid == s.parent_uuid) return false;
    }
    return true;
}

// SnapshotName / SnapshotUUID per node, children keyed by their parent's
// suffix and place (SnapshotName-1, SnapshotName-1-1, ...).
void print_snapshot_tree(const SIM_MACHINE& m, const std::string& parent, const std::string& suffix,
                         size_t depth, std::string& current_key) {
    // A sound chain of three snapshots prints at depths 0 to 2, and its last call, which finds no
    // children, comes at depth 3. The limit therefore cuts off no real tree.
    if (depth > m.snapshots.size()) return;  // a damaged file with a loop
    int place = 0;
    for (const SIM_SNAPSHOT& s : m.snapshots) {
        // At depth 0 `parent` is not looked at and is_root_snapshot chooses; further down only the
        // direct children of `parent` pass.
        if (depth == 0 ? !is_root_snapshot(m, s) : s.parent_uuid != parent) continue;
        // A root uses the suffix unchanged, which is empty, so its key is plain SnapshotName.
        // Children are numbered from 1 in list order: the second child of the first child is
        // SnapshotName-1-2.
        std::string key = depth == 0 ? suffix : suffix + "-" + std::to_string(++place);
        printf("SnapshotName%s=%s\n", key.c_str(), q(s.name).c_str());
        printf("SnapshotUUID%s=\"%s\"\n", key.c_str(), s.uuid.c_str());
        // Passed by reference through the whole recursion, so print_snapshots gets the key at
        // whatever depth the current snapshot lies.
        if (s.uuid == m.current_snapshot) current_key = "SnapshotName" + key;
        print_snapshot_tree(m, s.uuid, key, depth + 1, current_key);
    }
}

// The tree has to be printed first, since that walk finds the value for CurrentSnapshotNode.
// Without snapshots nothing is printed at all.
void print_snapshots(const SIM_MACHINE& m) {
    std::string current_key;
    print_snapshot_tree(m, "", "", 0, current_key);
    for (const SIM_SNAPSHOT& s : m.snapshots) {
        if (s.uuid != m.current_snapshot) continue;
        printf("CurrentSnapshotName=%s\n", q(s.name).c_str());
        printf("CurrentSnapshotUUID=\"%s\"\n", s.uuid.c_str());
        printf("CurrentSnapshotNode=\"%s\"\n", current_key.c_str());
    }
}

void print_machine_readable(const SIM_CONTEXT& ctx, const SIM_MACHINE& m) {
    const SIM_FAULTS& f = ctx.faults;
    // `v6` and `v70` mean "this version or later", so keys under `v6` are printed for 7.x too. The
    // Encryption line below tests for 7.0 exactly and is absent from 7.1.
    bool v6 = f.version_at_least(6, 0);
    bool v70 = f.version_at_least(7, 0);
    bool online = state_has_process(m.state);
    printf("name=%s\n", q(m.name).c_str());
    // 7.0 prints this human-readable line inside the machine-readable output.
    if (f.version_major() == 7 && f.version_minor() == 0) printf("Encryption:     disabled\n");
    printf("groups=\"/\"\n");
    // Shows the description, such as "Ubuntu (64-bit)"; the GuestOSType key further down shows the
    // raw id, such as "Ubuntu_64".
    printf("ostype=%s\n", q(os_description(m.ostype)).c_str());
    printf("UUID=\"%s\"\n", m.uuid.c_str());
    printf("CfgFile=%s\n", q(m.settings_file).c_str());
    printf("SnapFldr=%s\n", q(m.folder + "/Snapshots").c_str());
    printf("LogFldr=%s\n", q(m.folder + "/Logs").c_str());
    printf("hardwareuuid=\"%s\"\n", m.uuid.c_str());
    printf("memory=%d\npagefusion=\"off\"\nvram=8\n", m.memory_mb);
    printf("cpuexecutioncap=%d\nhpet=\"off\"\n", m.cpu_execution_cap);
    if (v6) printf("cpu-profile=\"host\"\n");
    printf("chipset=\"piix3\"\nfirmware=\"BIOS\"\n");
    printf("cpus=%d\npae=\"on\"\nlongmode=\"on\"\ntriplefaultreset=\"off\"\n", m.cpus);
    printf("apic=\"on\"\nx2apic=\"on\"\n");
    if (v6) printf("nested-hw-virt=\"off\"\n");
    printf("cpuid-portability-level=0\nbootmenu=\"messageandmenu\"\n");
    // The array counts from 0 and the keys from 1, so boot[0], set by `--boot1`, is printed as
    // boot1.
    for (int i = 0; i < 4; i++) printf("boot%d=%s\n", i + 1, q(m.boot[i]).c_str());
    printf("acpi=\"%s\"\nioapic=\"%s\"\n", on_off(m.acpi), on_off(m.ioapic));
    printf("biosapic=\"apic\"\nbiossystemtimeoffset=0\n");
    if (v70) printf("BIOS NVRAM File=%s\n", q(m.folder + "/" + m.name + ".nvram").c_str());
    printf("rtcuseutc=\"off\"\n");
    printf("hwvirtex=\"%s\"\n", on_off(m.hwvirtex));
    printf("nestedpaging=\"on\"\nlargepages=\"on\"\nvtxvpid=\"on\"\nvtxux=\"on\"\n");
    if (v6) printf("virtvmsavevmload=\"on\"\niommu=\"none\"\n");
    printf("paravirtprovider=\"default\"\neffparavirtprovider=\"kvm\"\n");
    // The effect drops this one key. VMStateChangeTime is still printed, so a reader may find the
    // time without the state.
    if (!ctx.effect.omit_vmstate) printf("VMState=\"%s\"\n", state_name(m.state));
    printf("VMStateChangeTime=\"%s\"\n", m.state_change_time.c_str());
    if (v6) printf("graphicscontroller=\"vboxvga\"\n");
    printf("monitorcount=1\naccelerate3d=\"off\"\naccelerate2dvideo=\"off\"\n");
    printf("teleporterenabled=\"off\"\nteleporterport=0\nteleporteraddress=\"\"\n");
    printf("teleporterpassword=\"\"\ntracing-enabled=\"off\"\ntracing-allow-vm-access=\"off\"\n");
    printf("tracing-config=\"\"\nautostart-enabled=\"off\"\nautostart-delay=0\n");
    printf("defaultfrontend=\"\"\n");
    if (v6) printf("vmprocpriority=\"default\"\n");
    print_storage(m, v70);
    print_network(m);
    printf("hidpointing=\"ps2mouse\"\nhidkeyboard=\"ps2kbd\"\n");
    printf("uart1=%s\nuart2=%s\nuart3=\"off\"\nuart4=\"off\"\n", q(m.uart[0]).c_str(),
           q(m.uart[1]).c_str());
    printf("lpt1=%s\nlpt2=%s\n", q(m.lpt[0]).c_str(), q(m.lpt[1]).c_str());
    printf("audio=%s\naudio_out=\"off\"\naudio_in=\"off\"\n", q(m.audio).c_str());
    printf("clipboard=%s\ndraganddrop=%s\n", q(m.clipboard).c_str(), q(m.draganddrop).c_str());
    if (online) printf("SessionName=\"headless\"\n");
    print_vrde(m, online);
    printf("usb=\"%s\"\nehci=\"off\"\nxhci=\"off\"\n", on_off(m.usb));
    // Shared folders are numbered from 1, unlike the storage controllers and forwarding rules,
    // which start at 0.
    for (size_t i = 0; i < m.shared_folders.size(); i++) {
        printf("SharedFolderNameMachineMapping%zu=%s\n", i + 1,
               q(m.shared_folders[i].name).c_str());
        printf("SharedFolderPathMachineMapping%zu=%s\n", i + 1,
               q(m.shared_folders[i].hostpath).c_str());
    }
    if (online) printf("VRDEActiveConnection=\"off\"\nVRDEClients=0\n");
    // The key is left out when there is no description, rather than printed with an empty value.
    if (!m.description.empty()) printf("description=%s\n", q(m.description).c_str());
    printf("GuestMemoryBalloon=0\n");
    if (online) printf("GuestOSType=%s\n", q(m.ostype).c_str());
    print_snapshots(m);
}

// Lists only the states that get a wording of their own here; the rest share state_name's word
// with the VMState key.
const char* human_state(SIM_STATE s) {
    switch (s) {
        case STATE_POWEROFF:
            return "powered off";
        case STATE_GURUMEDITATION:
            return "guru meditation";
        case STATE_LIVESNAPSHOTTING:
            return "live snapshotting";
        case STATE_ONLINESNAPSHOTTING:
            return "online snapshotting";
        case STATE_DELETINGSNAPSHOTLIVE:
            return "deleting snapshot live";
        case STATE_DELETINGSNAPSHOTLIVEPAUSED:
            return "deleting snapshot live paused";
        default:
            return state_name(s);
    }
}

void print_human(const SIM_MACHINE& m) {
    printf("Name:                        %s\n", m.name.c_str());
    printf("Groups:                      /\n");
    printf("Guest OS:                    %s\n", os_description(m.ostype));
    printf("UUID:                        %s\n", m.uuid.c_str());
    printf("Config file:                 %s\n", m.settings_file.c_str());
    printf("Memory size:                 %dMB\n", m.memory_mb);
    printf("Number of CPUs:              %d\n", m.cpus);
    printf("CPU exec cap:                %d%%\n", m.cpu_execution_cap);
    printf("State:                       %s (since %s)\n", human_state(m.state),
           m.state_change_time.c_str());
    for (const SIM_CONTROLLER& c : m.controllers) {
        for (const SIM_ATTACHMENT& a : c.attachments) {
            // The joined string is a temporary that lives until the printf call is complete, so
            // its c_str() may be used here but not kept in a variable for later. Only occupied
            // slots are listed, in the order they are stored.
            printf(
                "%s (%d, %d): %s\n", c.name.c_str(), a.port, a.device,
                a.medium.empty() ? "Empty" : (a.medium + " (UUID: " + a.medium_uuid + ")").c_str());
        }
    }
    if (m.nic1 == "none") {
        printf("NIC 1:                       disabled\n");
    } else {
        printf("NIC 1:                       MAC: %s, Attachment: %s, Cable connected: %s\n",
               mac_address(m).c_str(), m.nic1 == "nat" ? "NAT" : m.nic1.c_str(),
               on_off(m.cableconnected1));
    }
    for (const SIM_SHARED_FOLDER& s : m.shared_folders) {
        printf("Name: '%s', Host path: '%s' (machine mapping), %s\n", s.name.c_str(),
               s.hostpath.c_str(), s.writable ? "writable" : "readonly");
    }
}

}  // namespace

int cmd_showvminfo(SIM_CONTEXT& ctx, ARGS& args) {
    std::string vm;
    if (!args.next(vm, "machine name or UUID")) return 2;
    bool machine_readable = false;
    // The options may come in any order and be repeated. `--details` is accepted but changes
    // nothing. Like modifyvm, this reports a bad option before it looks for the machine.
    while (!args.done()) {
        if (args.flag("--machinereadable")) {
            machine_readable = true;
        } else if (!args.flag("--details")) {
            return unknown_option("showvminfo", args.peek());
        }
    }
    SIM_MACHINE m;
    if (!load_live_machine(ctx, vm, m)) {
        return machine_not_found(vm, "FindMachine(Bstr(VMNameOrUuid).raw(), machine.asOutParam())",
                                 2950, kFile);
    }
    if (machine_readable) {
        print_machine_readable(ctx, m);
    } else {
        print_human(m);
    }
    return 0;
}
