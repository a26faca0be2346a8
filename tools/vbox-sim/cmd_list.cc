// --version and "list": the host as VirtualBox reports it, in the layout of
// the host's version, shaped by the host settings of the fault file.
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/fs/file_info.h"
#include "lib/fs/file_io.h"
#include "lib/util/clock.h"
#include "sim_context.h"

namespace {
// "7.0.14" of "7.0.14r161095" (and of "5.1.34_Ubuntur121010").
std::string version_number(const std::string& v) {
    // For "7.0.14r161095" the first character outside the set is the "r" at index 6, so six
    // characters are kept. A text of digits and dots only gives npos, and substr then returns it
    // whole.
    return v.substr(0, v.find_first_not_of("0123456789."));
}

// "161095" of "7.0.14r161095"; "0" when the text has none.
std::string version_revision(const std::string& v) {
    // The last "r" is the one that counts: "5.1.34_Ubuntur121010" has its revision after the final
    // "r" of the distribution suffix. Whatever follows must be digits to the end, otherwise the
    // result is "0".
    size_t r = v.rfind('r');
    if (r == std::string::npos || r + 1 >= v.size()) return "0";
    std::string rev = v.substr(r + 1);
    return rev.find_first_not_of("0123456789") == std::string::npos ? rev : "0";
}

// Host texts end up in the output: keep them from looking like a result code.
std::string no_code(std::string s) {
    // Each pass puts a space after the parenthesis, so "(0x80" becomes "( 0x80" and no longer
    // matches. That is what ends the loop, which searches from the start of the text every time.
    for (size_t at; (at = s.find("(0x")) != std::string::npos;) s.replace(at, 3, "( 0x");
    for (size_t at; (at = s.find("(0X")) != std::string::npos;) s.replace(at, 3, "( 0X");
    return s;
}

std::string host_time() {
    std::string t = iso_time_now();  // ...T14:07:09.123000000
    return t + "Z";
}

// Takes the first "model name" entry of /proc/cpuinfo. If the file cannot be read or has no such
// entry, the text stays without a match and the fixed name is returned.
std::string cpu_model() {
    std::string info;
    read_file_string("/proc/cpuinfo", info);
    size_t at = info.find("model name");
    if (at == std::string::npos) return "Virtual CPU";
    size_t colon = info.find(':', at);
    size_t nl = info.find('\n', at);
    // A colon beyond the line end belongs to a later entry, so the label has no value of its own.
    // Without this test the length computed below would wrap around.
    if (colon == std::string::npos || colon > nl) return "Virtual CPU";
    std::string model = info.substr(colon + 1, nl - colon - 1);
    while (!model.empty() && model[0] == ' ') model.erase(0, 1);
    return no_code(model);
}

// The key includes its colon. atoll skips the padding after it and stops at the unit, so
// "MemTotal:  16384000 kB" gives 16384000 / 1024 = 16000. A key that is not found gives 0.
long long meminfo_mb(const char* key) {
    std::string info;
    read_file_string("/proc/meminfo", info);
    size_t at = info.find(key);
    if (at == std::string::npos) return 0;
    return atoll(info.c_str() + at + strlen(key)) / 1024;
}

std::string os_pretty_name() {
    std::string rel;
    read_file_string("/etc/os-release", rel);
    size_t at = rel.find("PRETTY_NAME=");
    if (at == std::string::npos) return "Linux";
    size_t nl = rel.find('\n', at);
    // 12 is the length of "PRETTY_NAME=". When the entry is the last line and has no line feed,
    // npos is passed as the length and the rest of the text is taken.
    std::string name = rel.substr(at + 12, nl == std::string::npos ? nl : nl - at - 12);
    // Drops the first and last characters together, on the strength of the opening quote; the size
    // test keeps a lone quote from being cut.
    if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
    return no_code(name);
}

// The locale VBoxManage translates its messages by: LC_ALL, else
// LC_MESSAGES, else LANG (the first that is set and not empty).
std::string message_locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(name);
        // An empty variable counts as unset and the search moves on. With LC_ALL=C and
        // LANG=ru_RU.UTF-8 the result is "C", so LANG has no say.
        if (value && *value) return value;
    }
    return "";
}

// From 7.0 VBoxManage ships one translation, Russian.
bool russian(const SIM_FAULTS& f) {
    std::string locale = message_locale();
    // After "ru" the locale must end or go on with a territory, charset or modifier mark: "ru" and
    // "ru_RU.UTF-8" match, "run" does not. The size test comes first because strchr would also
    // find the terminating zero.
    return f.version_at_least(7, 0) && locale.compare(0, 2, "ru") == 0 &&
           (locale.size() == 2 || strchr("_.@", locale[2]));
}

// A label in the host's language: `ru` where the catalogue has one.
const char* label(const SIM_FAULTS& f, const char* en, const char* ru) {
    return russian(f) ? ru : en;
}

int list_hostinfo(const SIM_FAULTS& f) {
    // This fault gives an empty output with a success status, so a caller cannot rely on the exit
    // status alone.
    if (f.empty_hostinfo) return 0;
    long count = sysconf(_SC_NPROCESSORS_CONF);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    struct utsname u;
    if (uname(&u)) snprintf(u.release, sizeof(u.release), "unknown");
    printf("%s\n\n%s %s\n", label(f, "Host Information:", "Информация о хосте:"),
           label(f, "Host time:", "Время хоста:"), host_time().c_str());
    printf("%s %ld\n%s %ld\n", label(f, "Processor online count:", "Число активных процессоров:"),
           online, label(f, "Processor count:", "Число процессоров:"), count);
    if (f.version_at_least(5, 0)) {
        // The core counts repeat the processor counts, with no distinction between cores and
        // threads.
        printf("Processor online core count: %ld\nProcessor core count: %ld\n", online, count);
        const char* supports[] = {"HW virtualization",  "PAE",
                                  "long mode",          "nested paging",
                                  "unrestricted guest", "nested HW virtualization"};
        for (const char* s : supports) printf("Processor supports %s: yes\n", s);
        if (f.version_at_least(7, 0)) printf("Processor supports virt. vmsave/vmload: no\n");
    }
    // Read once before the loop, since every processor gets the same description. The loop runs
    // over the configured count, so processors that are offline are listed too.
    std::string model = cpu_model();
    for (long i = 0; i < count; i++) {
        printf("Processor#%ld speed: unknown\nProcessor#%ld description: %s\n", i, i,
               model.c_str());
    }
    printf("Memory size: %lld MByte\n", meminfo_mb("MemTotal:"));
    printf("Memory available: %lld MByte\n", meminfo_mb("MemAvailable:"));
    printf("Operating system: Linux\n");
    printf("Operating system version: %s (GNU/Linux %s %s)\n", os_pretty_name().c_str(),
           no_code(u.release).c_str(), no_code(u.machine).c_str());
    return 0;
}

// Used by both the extpacks and the systemproperties lists, so the pack has the same name in both.
const char* extpack_name(const SIM_FAULTS& f) {
    return f.version_at_least(7, 1) ? "Oracle VirtualBox Extension Pack"
                                    : "Oracle VM VirtualBox Extension Pack";
}

int list_extpacks(const SIM_FAULTS& f) {
    if (f.no_extpack) {
        printf("Extension Packs: 0\n");
        return 0;
    }
    std::string number = version_number(f.version);
    std::string rev = version_revision(f.version);
    printf("Extension Packs: 1\nPack no. 0:   %s\n", extpack_name(f));
    // The older layout puts values in column 15, the newer one in column 17 to make room for
    // "Crypto Module:". The trailing spaces after "Edition:", "true" and "Why unusable:" are part
    // of the layout.
    if (!f.version_at_least(7, 0)) {
        printf("Version:      %s\nRevision:     %s\nEdition:      \n", number.c_str(), rev.c_str());
        printf(
            "Description:  USB 2.0 and USB 3.0 Host Controller, Host Webcam, VirtualBox RDP, "
            "PXE ROM, Disk Encryption, NVMe.\n");
        printf("VRDE Module:  VBoxVRDP\nUsable:       true \nWhy unusable: \n");
        return 0;
    }
    // From 7.2.6 the VRDP server is part of the base package.
    bool vrdp = !f.version_at_least(7, 2, 6);
    printf("Version:        %s\nRevision:       %s\nEdition:        \n", number.c_str(),
           rev.c_str());
    // With vrdp false the text shrinks to "Oracle Cloud Infrastructure integration, PXE ROM."; the
    // two module lines below keep their labels but have no value.
    printf("Description:    Oracle Cloud Infrastructure integration, %sPXE ROM%s.\n",
           vrdp ? "VirtualBox RDP, " : "", vrdp ? ", Disk Encryption, full VM encryption" : "");
    printf("VRDE Module:    %s\n", vrdp ? "VBoxVRDP" : "");
    printf("Crypto Module:  %s\n", vrdp ? "VBoxPuelCrypto" : "");
    printf("Usable:         true\nWhy unusable:   \n");
    return 0;
}

// The Guest Additions image lives in the home, so that attaching it finds a
// real file.
std::string guest_additions_iso(const SIM_CONTEXT& ctx) {
    std::string iso = ctx.home.dir + "/VBoxGuestAdditions.iso";
    // Written only when absent, so later calls find the same file and leave it untouched.
    if (!file_exists(iso.c_str())) {
        FILE* out = fopen(iso.c_str(), "wb");
        if (out) {
            fputs("vbox-sim Guest Additions image\n", out);
            fclose(out);
        }
    }
    return iso;
}

// One "label:   value" line, the value in column 34 as VBoxManage aligns it
// (a longer label is followed by the value directly).
void prop(const std::string& label, const std::string& value) {
    // The width counts bytes, not characters. "API version:" has 12 and gets 21 spaces, while a
    // Cyrillic label in UTF-8 uses two bytes per letter and passes 33 sooner than it seems.
    printf("%-33s%s\n", (label + ":").c_str(), value.c_str());
}

int list_systemproperties(SIM_CONTEXT& ctx) {
    const SIM_FAULTS& f = ctx.faults;
    // Up to 7.0.8, under the plain C locale, nothing at all came out.
    std::string locale = message_locale();
    // The third number makes this cover 7.0.0 to 7.0.8. Only the exact names match: with no locale
    // variable set the text is empty and the properties are printed, as they are under "C.UTF-8".
    if (f.version_at_least(7, 0) && !f.version_at_least(7, 0, 9) &&
        (locale == "C" || locale == "POSIX"))
        return 0;
    bool v7 = f.version_at_least(7, 0);
    const char* home = getenv("HOME");
    std::string folder = std::string(home ? home : "/root") + "/VirtualBox VMs";
    // The image file is created as a side effect here, after the early return above. With the
    // fault set, the property line still appears, with an empty value.
    std::string iso = f.no_guest_additions ? "" : guest_additions_iso(ctx);
    std::string extpack = f.no_extpack ? "" : extpack_name(f);
    // Major and minor only, joined by an underscore: 7.0.14 gives "7_0".
    prop("API version",
         std::to_string(f.version_major()) + "_" + std::to_string(f.version_minor()));
    prop("Minimum guest RAM size", "4 Megabytes");
    prop("Maximum guest RAM size", "2097152 Megabytes");
    prop("Minimum video RAM size", v7 ? "0 Megabytes" : "1 Megabytes");
    prop("Maximum video RAM size", "256 Megabytes");
    prop("Maximum guest monitor count", "64");
    prop("Minimum guest CPU count", "1");
    prop("Maximum guest CPU count", v7 ? "64" : "32");
    prop("Virtual disk limit (info)", "2199022206976 Bytes");
    prop("Maximum Serial Port count", v7 ? "4" : "2");
    prop("Maximum Parallel Port count", "2");
    prop("Maximum Boot Position", "4");
    // These two labels are longer than the 33 columns of prop, which would put the value right
    // against the colon, so they are printed with their own three spaces.
    printf("Maximum PIIX3 Network Adapter count:   8\n");
    printf("Maximum ICH9 Network Adapter count:   36\n");
    // Each row holds the bus name, its port count and the devices per port: IDE has 2 ports of 2
    // devices, the others one device per port.
    const char* buses[][3] = {{"IDE", "2", "2"}, {"SATA", "30", "1"}, {"SCSI", "16", "1"}};
    for (const auto& b : buses) {
        std::string bus = b[0];
        prop("Maximum PIIX3 " + bus + " Controllers", "1");
        prop("Maximum ICH9 " + bus + " Controllers", bus == "IDE" ? "1" : "8");
        prop("Maximum " + bus + " Port count", b[1]);
        prop("Maximum Devices per " + bus + " Port", b[2]);
    }
    // SAS stays out of the table because its label has another word order: "Maximum SAS PIIX3
    // Controllers" against "Maximum PIIX3 SATA Controllers".
    prop("Maximum SAS PIIX3 Controllers", "1");
    prop("Maximum SAS ICH9 Controllers", "8");
    prop("Maximum SAS Port count", "8");
    prop("Maximum Devices per SAS Port", "1");
    prop("Maximum PIIX3 Floppy Controllers", "1");
    prop("Maximum ICH9 Floppy Controllers", "1");
    prop("Maximum Floppy Port count", "1");
    prop("Maximum Devices per Floppy Port", "2");
    prop("Default machine folder", no_code(folder));
    if (v7) prop("Raw-mode Supported", "no");
    prop("Exclusive HW virtualization use", "on");
    prop("Default hard disk format", "VDI");
    prop("VRDE auth library", "VBoxAuth");
    prop("Webservice auth. library", "VBoxAuth");
    prop("Remote desktop ExtPack", extpack);
    if (v7) prop("VM encryption ExtPack", extpack);
    prop("Log history count", "3");
    prop("Default frontend", "");
    if (v7) prop("Default audio driver", "ALSA");
    prop("Autostart database path", "");
    // The one label of this list that is translated; a caller looking for the English text misses
    // it under a Russian locale from 7.0.
    prop(label(f, "Default Guest Additions ISO", "ISO-образ Дополнений гостевой ОС по умолчанию"),
         no_code(iso));
    if (v7) {
        prop("Logging Level", "all");
        prop("Proxy Mode", "System");
        prop("Proxy URL", "");
        prop("User language", "en_US");
    }
    return 0;
}

// Describes one fixed interface and reads nothing from the real host, so the output is the same on
// every machine apart from the version and language differences.
int list_bridgedifs(const SIM_FAULTS& f) {
    if (f.no_bridged) return 0;
    // Name: comes first: a caller takes the first "Name:" of the output.
    printf("%s            eth0\n", label(f, "Name:", "Имя:"));
    printf("GUID:            30687465-0000-4000-8000-0242ac110002\n");
    printf("DHCP:            Disabled\n");
    printf("IPAddress:       172.17.0.2\n");
    printf("NetworkMask:     255.255.0.0\n");
    printf("IPV6Address:     fe80::42:acff:fe11:2\n");
    printf("IPV6NetworkMaskPrefixLength: 64\n");
    printf("HardwareAddress: 02:42:ac:11:00:02\n");
    printf("MediumType:      Ethernet\n");
    if (f.version_at_least(5, 0)) printf("Wireless:        No\n");
    printf("Status:          Up\n");
    printf("VBoxNetworkName: HostInterfaceNetworking-eth0\n\n");
    return 0;
}

// One guest type as "list ostypes" prints it. The id is the short name without spaces, the
// description the readable one, and both family fields repeat for related types.
struct SIM_OS_TYPE {
    const char* id;
    const char* description;
    const char* family_id;
    const char* family;
    bool is_64_bit;
};

// A part of the real list, in its order: enough for the usual guests.
const SIM_OS_TYPE OS_TYPES[] = {
    {"Other", "Other/Unknown", "Other", "Other", false},
    {"Other_64", "Other/Unknown (64-bit)", "Other", "Other", true},
    {"Windows10_64", "Windows 10 (64-bit)", "Windows", "Microsoft Windows", true},
    {"Linux26", "Linux 2.6 / 3.x / 4.x (32-bit)", "Linux", "Linux", false},
    {"Linux26_64", "Linux 2.6 / 3.x / 4.x (64-bit)", "Linux", "Linux", true},
    {"ArchLinux_64", "Arch Linux (64-bit)", "Linux", "Linux", true},
    {"Debian", "Debian (32-bit)", "Linux", "Linux", false},
    {"Debian_64", "Debian (64-bit)", "Linux", "Linux", true},
    {"Fedora_64", "Fedora (64-bit)", "Linux", "Linux", true},
    {"RedHat_64", "Red Hat (64-bit)", "Linux", "Linux", true},
    {"Ubuntu", "Ubuntu (32-bit)", "Linux", "Linux", false},
    {"Ubuntu_64", "Ubuntu (64-bit)", "Linux", "Linux", true},
};

// The empty line after the last field separates the entries, and the final entry has it too.
int list_ostypes() {
    for (const SIM_OS_TYPE& t : OS_TYPES) {
        printf("ID:          %s\n", t.id);
        printf("Description: %s\n", t.description);
        printf("Family ID:   %s\n", t.family_id);
        printf("Family Desc: %s\n", t.family);
        printf("64 bit:      %s\n\n", t.is_64_bit ? "true" : "false");
    }
    return 0;
}

int list_vms(SIM_CONTEXT& ctx, bool running_only) {
    for (const std::string& file : ctx.registry.machine_files) {
        SIM_MACHINE m;
        // A non-zero result means the machine file could not be loaded. Such a machine has no
        // known name or state, so it gets the placeholder line in "vms" and is left out of
        // "runningvms".
        if (load_machine(file, m)) {
            if (!running_only)
                printf("\"<inaccessible>\" {00000000-0000-0000-0000-000000000000}\n");
            continue;
        }
        if (!load_live_machine(ctx, m.uuid, m)) continue;
        // The test is for a VM process, not for the running state alone, so a paused machine is
        // listed as well.
        if (running_only && !state_has_process(m.state)) continue;
        printf("\"%s\" {%s}\n", no_code(m.name).c_str(), m.uuid.c_str());
    }
    return 0;
}
}  // namespace

// Prints the version text whole, revision included, and ignores any further arguments.
int cmd_version(SIM_CONTEXT& ctx, ARGS&) {
    printf("%s\n", ctx.faults.version.c_str());
    return 0;
}

int cmd_list(SIM_CONTEXT& ctx, ARGS& args) {
    // Either spelling is accepted, but only before the list type: one placed after it is a
    // leftover argument and is refused below. The result is dropped, so the output is the same
    // with or without it.
    args.flag("--long") || args.flag("-l");
    std::string what;
    if (!args.next(what, "list type")) return 2;
    // Checked before the type itself, so "list foo bar" complains about "bar", not "foo".
    if (!args.done()) return unknown_option("list", args.peek());
    int rc;
    if (what == "hostinfo") {
        rc = list_hostinfo(ctx.faults);
    } else if (what == "extpacks") {
        rc = list_extpacks(ctx.faults);
    } else if (what == "systemproperties") {
        rc = list_systemproperties(ctx);
    } else if (what == "bridgedifs") {
        rc = list_bridgedifs(ctx.faults);
    } else if (what == "ostypes") {
        rc = list_ostypes();
    } else if (what == "vms" || what == "runningvms") {
        rc = list_vms(ctx, what == "runningvms");
    } else {
        return unknown_option("list", what);
    }
    fflush(stdout);
    return rc;
}
