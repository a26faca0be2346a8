/*
 * Turns a text of fault directives, one per line, into a SIM_FAULTS and applies its rules to a
 * simulated command. SIM_FAULTS::load() reads the file and parse() sends each line through
 * parse_line(), which passes "vm" lines to parse_vm() and "on" lines to parse_rule(). Later
 * apply_fault_rules() looks for the first rule that fits the command line. It either prints the
 * failure itself or sets a field of FAULT_EFFECT for its caller to act on. Rules with a limit keep
 * their number of firings in a file, so the count carries over from one process to the next.
 */
#include "faults.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "calls_log.h"
#include "com_error.h"
#include "lib/fs/file_info.h"
#include "lib/fs/file_io.h"
#include "registry.h"

namespace {
// Reads words from one line: blanks separate them, "..." is one word.
struct WORDS {
    // A reference, not a copy: the line must outlive the reader.
    const std::string& s;
    // Index of the next unread character. parse() also reads it directly, to look at the first
    // character of a line that is not blank.
    size_t pos = 0;
    explicit WORDS(const std::string& line) : s(line) {}

    void skip_blanks() {
        while (pos < s.size() && isspace((unsigned char)s[pos])) pos++;
    }
    // Moves pos past blanks even when it returns false.
    bool at_end() {
        skip_blanks();
        return pos >= s.size();
    }
    // Gives "" at the end of the line, which callers take as a missing word.
    std::string word() {
        skip_blanks();
        size_t start = pos;
        while (pos < s.size() && !isspace((unsigned char)s[pos])) pos++;
        return s.substr(start, pos - start);
    }
    // A "quoted" text with \" and \\ escapes. False when it is not closed.
    bool quoted(std::string& out) {
        skip_blanks();
        if (pos >= s.size() || s[pos] != '"') return false;
        out.clear();
        for (pos++; pos < s.size(); pos++) {
            // The character after a backslash is taken as it is, so "a\"b" in the file gives a"b,
            // and \n gives a plain n. A backslash that ends the line has nothing to escape and is
            // kept, but the text then counts as not closed.
            if (s[pos] == '\\' && pos + 1 < s.size()) {
                out += s[++pos];
            } else if (s[pos] == '"') {
                // Step over the closing quote, or the next word() would begin with it.
                pos++;
                return true;
            } else {
                out += s[pos];
            }
        }
        return false;
    }
    // Takes what is left of the line as one text: blanks inside it stay, those around it go.
    // Nothing can be read after it.
    std::string rest() {
        skip_blanks();
        std::string r = s.substr(pos);
        while (!r.empty() && isspace((unsigned char)r.back())) r.pop_back();
        pos = s.size();
        return r;
    }
};

// The whole word must be a number that is not negative: "1.5" is taken, while "1.5s" is refused
// because strtod() stops at the s. On failure out keeps its old value.
bool parse_seconds(const std::string& w, double& out) {
    if (w.empty()) return false;
    char* end = nullptr;
    double v = strtod(w.c_str(), &end);
    if (*end || v < 0) return false;
    out = v;
    return true;
}

// "" when the line is good, else what is wrong with it.
std::string parse_rule(WORDS& w, FAULT_RULE& r) {
    r.subcommand = w.word();
    if (r.subcommand.empty()) return "missing subcommand after 'on'";
    // The parts come in a fixed order, and match and times are optional. word holds the next
    // keyword not yet dealt with, so each optional part reads one word further when it is done.
    // For: on startvm match "headless" times 2 do hang 5, it is "match", then "times", then "do".
    std::string word = w.word();
    if (word == "match") {
        if (!w.quoted(r.match)) return "match needs a \"quoted\" text";
        word = w.word();
    }
    if (word == "times") {
        std::string n = w.word();
        char* end = nullptr;
        long v = strtol(n.c_str(), &end, 10);
        // A negative count is refused because apply_fault_rules() treats only times >= 0 as a
        // limit. Zero is allowed and gives a rule that does not fire.
        if (n.empty() || *end || v < 0) return "times needs a count";
        r.times = (int)v;
        word = w.word();
    }
    if (word != "do") return "expected 'do <action>'";
    r.action = w.word();
    if (r.action == "error") {
        r.code_name = w.word();
        std::string code = w.word();
        char* end = nullptr;
        unsigned long v = strtoul(code.c_str(), &end, 16);
        // The 0x prefix is required, and at least one character must follow it: "0x" alone has
        // size 2 and fails. compare() returns nonzero when the prefix differs. strtoul() with base
        // 16 reads past the prefix itself, so *end is set only when something other than hex
        // digits follows.
        if (r.code_name.empty() || code.size() < 3 || code.compare(0, 2, "0x") || *end) {
            return "error needs <CODE_NAME> <0xcode> <message>";
        }
        r.code = (unsigned)v;
        // The message is the rest of the line and needs no quotes. That is why this action returns
        // here and skips the check for trailing text below.
        r.message = w.rest();
        if (r.message.empty()) return "error needs a message text";
        return "";
    }
    if (r.action == "fail-no-code") {
        r.message = w.rest();
        if (r.message.empty()) return "fail-no-code needs a message text";
        return "";
    }
    if (r.action == "hang") {
        if (!parse_seconds(w.word(), r.seconds)) return "hang needs <seconds>";
    } else if (r.action != "rpc-unavailable" && r.action != "service-not-registered" &&
               r.action != "call-failed" && r.action != "silent" && r.action != "garbage" &&
               r.action != "endless" && r.action != "no-vmstate" && r.action != "kill-caller") {
        return "unknown action '" + r.action + "'";
    }
    // Reached by the actions without a message; for them anything more on the line is an error.
    return w.at_end() ? "" : "unexpected text after the action";
}

// Handles what follows "vm" and returns "" or an error text, like parse_rule(). It writes straight
// into f, so a line refused for its last words may already have set a field.
std::string parse_vm(WORDS& w, SIM_FAULTS& f) {
    std::string what = w.word();
    std::string arg;
    if (what == "hwvirt") {
        arg = w.word();
        if (arg != "disabled" && arg != "disabled-vmx" && arg != "disabled-lock" &&
            arg != "disabled-amd" && arg != "unsupported" && arg != "in-use") {
            return "vm hwvirt needs disabled, disabled-vmx, disabled-lock, disabled-amd, "
                   "unsupported or in-use";
        }
        f.hwvirt = arg;
        // Three forms are valid: the kind alone, the kind with after-start, and the kind with
        // after-start and seconds. Without seconds hwvirt_after_start_seconds keeps its default.
        if (!w.at_end()) {
            if (w.word() != "after-start") return "vm hwvirt takes only after-start after its kind";
            f.hwvirt_after_start = true;
            if (!w.at_end() && !parse_seconds(w.word(), f.hwvirt_after_start_seconds)) {
                return "vm hwvirt ... after-start takes <seconds> after it";
            }
        }
    } else if (what == "host-oom-at" || what == "abort-at" || what == "guru-at") {
        // The three faults share one syntax, so a pointer picks the field that gets the seconds.
        double* target = what == "host-oom-at" ? &f.host_oom_at
                         : what == "abort-at"  ? &f.abort_at
                                               : &f.guru_at;
        if (!parse_seconds(w.word(), *target)) return "vm " + what + " needs <seconds>";
        // Only host-oom-at may go on with aborts-after. For the other two, more words fall through
        // to the check at the end.
        if (what == "host-oom-at" && !w.at_end()) {
            if (w.word() != "aborts-after" || w.at_end() ||
                !parse_seconds(w.word(), f.host_oom_abort_seconds)) {
                return "vm host-oom-at <seconds> takes only aborts-after <seconds> after it";
            }
        }
    } else if (what == "no-pid-line") {
        f.no_pid_line = true;
    } else if (what == "never-leaves-saving") {
        f.never_leaves_saving = true;
    } else {
        return "unknown vm fault '" + what + "'";
    }
    return w.at_end() ? "" : "unexpected text after the vm fault";
}

std::string parse_line(const std::string& line, int number, SIM_FAULTS& f) {
    WORDS w(line);
    std::string key = w.word();
    std::string arg;
    if (key == "version") {
        // Takes the whole rest of the line, so a build suffix such as r161095 stays in the version
        // text.
        f.version = w.rest();
        return f.version.empty() ? "version needs a text" : "";
    }
    if (key == "vm") return parse_vm(w, f);
    if (key == "on") {
        FAULT_RULE r;
        // Line number and text together identify the rule in the counts file, see take_count().
        r.line = number;
        r.text = line;
        std::string err = parse_rule(w, r);
        // A rule with an error is not added, so it cannot fire half filled in.
        if (err.empty()) f.rules.push_back(r);
        return err;
    }
    arg = w.word();
    // The directives from here on are exactly two words. Those with more, or with free text, have
    // returned above.
    if (!w.at_end()) return "unexpected text after '" + key + " " + arg + "'";
    if (key == "hostinfo" && arg == "kernel-module-warning") {
        f.driver_warning = "kernel-module";
    } else if (key == "hostinfo" && arg == "device-missing-warning") {
        f.driver_warning = "device-missing";
    } else if (key == "hostinfo" && arg == "device-missing-warning-debian") {
        f.driver_warning = "device-missing-debian";
    } else if (key == "hostinfo" && arg == "not-compiled-warning") {
        f.driver_warning = "not-compiled";
    } else if (key == "hostinfo" && arg == "user-name-warning") {
        f.user_name_warning = true;
    } else if (key == "hostinfo" && arg == "empty") {
        f.empty_hostinfo = true;
    } else if (key == "extpacks" && arg == "none") {
        f.no_extpack = true;
    } else if (key == "guest-additions" && arg == "none") {
        f.no_guest_additions = true;
    } else if (key == "bridgedifs" && arg == "none") {
        f.no_bridged = true;
    } else {
        return "unknown directive '" + key + (arg.empty() ? "" : " " + arg) + "'";
    }
    return "";
}

// index is 0, 1 or 2. sscanf() stops at the first character that does not fit, so "7.0.14r161095"
// gives 7, 0 and 14. Parts that are not there stay 0: "7.1" counts as 7.1.0.
int version_part(const std::string& v, int index) {
    int parts[3] = {0, 0, 0};
    sscanf(v.c_str(), "%d.%d.%d", &parts[0], &parts[1], &parts[2]);
    return parts[index];
}
}  // namespace

// Starts from the defaults, so nothing from an earlier parse survives. A bad line does not end the
// loop: each one is reported unless quiet, the good lines still take effect, and the result is -1
// if at least one was bad.
int SIM_FAULTS::parse(const std::string& text, const std::string& source, bool quiet) {
    *this = SIM_FAULTS();
    int retval = 0;
    int number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t nl = text.find('\n', start);
        // The last line may lack its newline; it then ends with the text, and start moves past the
        // end and stops the loop.
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(start, nl - start);
        start = nl + 1;
        number++;
        WORDS w(line);
        // at_end() has to run first, as it moves w.pos to the first character that is not a blank.
        // An indented # therefore starts a comment too.
        if (w.at_end() || line[w.pos] == '#') continue;
        std::string err = parse_line(line, number, *this);
        if (err.empty()) continue;
        if (!quiet) fprintf(stderr, "vbox-sim: %s:%d: %s\n", source.c_str(), number, err.c_str());
        retval = -1;
    }
    return retval;
}

int SIM_FAULTS::load(const SIM_HOME& home, bool quiet) {
    std::string file = home.faults_file();
    std::string text;
    if (read_file_string(file.c_str(), text)) {
        *this = SIM_FAULTS();
        // No file simply means no faults, which is a success. Only a file that exists and cannot
        // be read is an error, and in both cases the object holds the defaults.
        if (!file_exists(file.c_str())) return 0;
        if (!quiet) fprintf(stderr, "vbox-sim: cannot read %s\n", file.c_str());
        return -1;
    }
    return parse(text, file, quiet);
}

int SIM_FAULTS::version_major() const {
    return version_part(version, 0);
}
int SIM_FAULTS::version_minor() const {
    return version_part(version, 1);
}
int SIM_FAULTS::version_build() const {
    return version_part(version, 2);
}

// The first part that differs decides. 7.0.14 is at least 6.1.50 because 7 > 6, and the lower
// minor number is not looked at. Equal versions count as at least.
bool SIM_FAULTS::version_at_least(int major, int minor, int build) const {
    int v[3] = {version_major(), version_minor(), version_build()};
    int w[3] = {major, minor, build};
    for (int i = 0; i < 3; i++) {
        if (v[i] != w[i]) return v[i] > w[i];
    }
    return true;
}

namespace {
// Where an injected error seems to come from, per subcommand.
struct ERROR_ORIGIN {
    const char* subcommand;
    const char* component;
    const char* interface;
    const char* call;
    int line;
    const char* file;
};
// Looked up by subcommand in origin_of(). The call, line and file end up in the context of the
// printed error, and component and interface go into the COM_ERROR.
const ERROR_ORIGIN error_origins[] = {
    {"list", "HostWrap", "IHost", "COMGETTER(ProcessorCount)(&processorCount)", 621,
     "VBoxManageList.cpp"},
    {"showvminfo", "MachineWrap", "IMachine", "COMGETTER(State)(&machineState)", 707,
     "VBoxManageInfo.cpp"},
    {"createvm", "VirtualBoxWrap", "IVirtualBox",
     "CreateMachine(bstrSettingsFile.raw(), bstrName.raw(), ComSafeArrayAsInParam(groups), "
     "bstrOsTypeId.raw(), createFlags.raw(), machine.asOutParam())",
     272, "VBoxManageMisc.cpp"},
    {"registervm", "VirtualBoxWrap", "IVirtualBox", "RegisterMachine(machine)", 172,
     "VBoxManageMisc.cpp"},
    {"unregistervm", "MachineWrap", "IMachine",
     "Unregister(CleanupMode_DetachAllReturnHardDisksOnly, ComSafeArrayAsOutParam(aMedia))", 155,
     "VBoxManageMisc.cpp"},
    {"modifyvm", "SessionMachine", "IMachine", "LockMachine(a->session, LockType_Write)", 425,
     "VBoxManageModifyVM.cpp"},
    {"storagectl", "SessionMachine", "IMachine", "LockMachine(a->session, LockType_Write)", 1048,
     "VBoxManageStorageController.cpp"},
    {"storageattach", "SessionMachine", "IMachine", "LockMachine(a->session, LockType_Write)", 361,
     "VBoxManageStorageController.cpp"},
    {"sharedfolder", "SessionMachine", "IMachine", "LockMachine(a->session, LockType_Write)", 1002,
     "VBoxManageMisc.cpp"},
    {"bandwidthctl", "SessionMachine", "IMachine", "LockMachine(a->session, LockType_Write)", 234,
     "VBoxManageBandwidthControl.cpp"},
    {"showhdinfo", "MediumWrap", "IMedium",
     "OpenMedium(Bstr(pszFilenameOrUuid).raw(), enmDevType, enmAccessMode, fForceNewUuidOnOpen, "
     "pMedium.asOutParam())",
     191, "VBoxManageDisk.cpp"},
    {"closemedium", "MediumWrap", "IMedium", "Close()", 1612, "VBoxManageDisk.cpp"},
    {"startvm", "MachineWrap", "IMachine",
     "LaunchVMProcess(a->session, sessionType.raw(), ComSafeArrayAsInParam(aBstrEnv), "
     "progress.asOutParam())",
     727, "VBoxManageMisc.cpp"},
    {"controlvm", "ConsoleWrap", "IConsole", "LockMachine(a->session, LockType_Shared)", 104,
     "VBoxManageControlVM.cpp"},
    {"snapshot", "MachineWrap", "IMachine", "LockMachine(a->session, LockType_Shared)", 430,
     "VBoxManageSnapshot.cpp"},
    {"debugvm", "MachineDebuggerWrap", "IMachineDebugger",
     "GetStats(Bstr(pszPattern).raw(), fWithDescriptions, bstrStats.asOutParam())", 1150,
     "VBoxManageDebugVM.cpp"},
};
const ERROR_ORIGIN default_origin = {
    "",  "VirtualBoxWrap", "IVirtualBox", "RTEXITCODE handleCommand(HandlerArg *)",
    540, "VBoxManage.cpp"};

// The reference stays valid for the whole run, as it points into constant tables. A subcommand
// that is not listed, or an empty one, gets default_origin.
const ERROR_ORIGIN& origin_of(const std::string& subcommand) {
    for (const ERROR_ORIGIN& o : error_origins) {
        if (subcommand == o.subcommand) return o;
    }
    return default_origin;
}

// One entry per counted rule with three fields: the line number, the firings so far and the text
// of the rule.
typedef std::vector<std::vector<std::string>> COUNT_LINES;

COUNT_LINES read_counts(const SIM_HOME& home) {
    COUNT_LINES lines;
    std::string text;
    // A file that cannot be read, as before the first counted firing, means that nothing has been
    // counted yet.
    if (read_file_string(home.fault_counts_file().c_str(), text)) return lines;
    for (size_t start = 0; start < text.size();) {
        size_t nl = text.find('\n', start);
        // A line without its newline is dropped. take_count() ends each line it writes with one.
        if (nl == std::string::npos) break;
        std::vector<std::string> f = split_fields(text.substr(start, nl - start));
        // Lines with another number of fields are left out, so take_count() can use fields 0 to 2
        // without checking.
        if (f.size() == 3) lines.push_back(f);
        start = nl + 1;
    }
    return lines;
}

// Counts one more firing of a counted rule. False when it has none left.
bool take_count(const SIM_HOME& home, const FAULT_RULE& r) {
    COUNT_LINES lines = read_counts(home);
    std::vector<std::string>* mine = nullptr;
    for (std::vector<std::string>& l : lines) {
        // Both number and text must match. A rule that is edited or moves to another line gets a
        // new entry and starts again from zero.
        if (l[0] == std::to_string(r.line) && l[2] == r.text) mine = &l;
    }
    if (!mine) {
        // push_back() may move the entries, so the pointer is taken only afterwards.
        lines.push_back({std::to_string(r.line), "0", r.text});
        mine = &lines.back();
    }
    int used = atoi((*mine)[1].c_str());
    // With times 2 the first two calls find 0 and 1, store 1 and 2, and return true. The third
    // finds 2 and returns false without writing.
    if (used >= r.times) return false;
    (*mine)[1] = std::to_string(used + 1);
    std::string text;
    // The file is written anew as a whole, so the entries of the other rules must go back in with
    // this one.
    for (const std::vector<std::string>& l : lines) text += join_fields(l) + "\n";
    write_file_atomic(home.fault_counts_file(), text);
    return true;
}

void print_garbage() {
    // Printable noise and high bytes, never '(' (so never "(0x") nor NUL.
    unsigned seed = (unsigned)(time(nullptr) ^ getpid());
    std::string out;
    // Gives 200 to 399 characters, not counting the newlines added in the loop.
    int n = 200 + (int)(rand_r(&seed) % 200);
    for (int i = 0; i < n; i++) {
        unsigned char c = (unsigned char)(1 + rand_r(&seed) % 255);
        if (c == '(') c = '#';
        out += (char)c;
        if (rand_r(&seed) % 40 == 0) out += '\n';
    }
    fwrite(out.data(), 1, out.size(), stdout);
    fflush(stdout);
}

}  // namespace

// Does not return: it writes until stdout fails. apply_fault_rules() only sets the endless flag
// and leaves this call to others. The block is filled to at least 64 KiB so that each write
// carries many lines.
void print_endlessly() {
    std::string block;
    while (block.size() < 65536) block += "VBoxManage: endless output of a broken tool\n";
    for (;;) {
        // A short count means the write failed, for example because the reader closed the pipe
        // while SIGPIPE is ignored. _exit() then leaves without trying to flush stdout again.
        if (fwrite(block.data(), 1, block.size(), stdout) != block.size()) _exit(1);
    }
}

namespace {

// The context comes from the origin of the subcommand, so the same fault names a different call
// for startvm than for controlvm.
void print_rpc_unavailable(const ERROR_ORIGIN& o) {
    fprintf(stderr,
            "VBoxManage: error: Code RPC_S_SERVER_UNAVAILABLE (0x800706BA) - The RPC server is "
            "unavailable. (extended info not available)\n"
            "VBoxManage: error: Context: \"%s\" at line %d of file %s\n",
            o.call, o.line, o.file);
    fflush(stderr);
}
// What a Linux host prints when VBoxSVC cannot be started or reached.
void print_service_not_registered() {
    fprintf(stderr,
            "VBoxManage: error: Failed to create the VirtualBox object!\n"
            "VBoxManage: error: Code NS_ERROR_FACTORY_NOT_REGISTERED (0x80040154) - Class not "
            "registered (extended info not available)\n"
            "VBoxManage: error: Most likely, the VirtualBox COM server is not running or failed "
            "to start.\n");
    fflush(stderr);
}

// What a Linux host prints when VBoxSVC went away during the call.
void print_call_failed(const ERROR_ORIGIN& o) {
    fprintf(stderr,
            "VBoxManage: error: Code NS_ERROR_CALL_FAILED (0x800706BE) - Call to remote object "
            "failed (extended info not available)\n"
            "VBoxManage: error: Context: \"%s\" at line %d of file %s\n",
            o.call, o.line, o.file);
    fflush(stderr);
}
}  // namespace

// At most one rule takes effect, the first in file order that fits and has firings left. When none
// fits, the effect is returned with its defaults.
FAULT_EFFECT apply_fault_rules(const SIM_HOME& home, const SIM_FAULTS& faults,
                               const std::vector<std::string>& args) {
    FAULT_EFFECT effect;
    std::string subcommand = args.empty() ? "" : args[0];
    std::string joined;
    // The arguments are joined with single blanks, so a match text can span several of them, such
    // as "--type headless".
    for (size_t i = 0; i < args.size(); i++) joined += (i ? " " : "") + args[i];
    for (const FAULT_RULE& r : faults.rules) {
        if (r.subcommand != "*" && r.subcommand != subcommand) continue;
        // An empty match text is found at position 0 and so fits every command line.
        if (joined.find(r.match) == std::string::npos) continue;
        // This has to be the last test, because take_count() uses up a firing. A rule with none
        // left is passed over, so a later one can take its place: with "times 1 do hang 5"
        // followed by "do silent" for the same subcommand, the first call hangs and the second is
        // silent.
        if (r.times >= 0 && !take_count(home, r)) continue;
        // Uses the real subcommand and not r.subcommand, so a "*" rule still reports the origin
        // that belongs to the command.
        const ERROR_ORIGIN& o = origin_of(subcommand);
        if (r.action == "error") {
            COM_ERROR e;
            e.message = r.message;
            e.code = r.code;
            e.code_name = r.code_name;
            e.component = o.component;
            e.interface = o.interface;
            e.context_call = o.call;
            e.context_line = o.line;
            e.context_file = o.file;
            effect.handled = true;
            effect.exit_code = print_com_error(e);
        } else if (r.action == "rpc-unavailable") {
            print_rpc_unavailable(o);
            effect.handled = true;
            effect.exit_code = 1;
        } else if (r.action == "service-not-registered") {
            print_service_not_registered();
            effect.handled = true;
            effect.exit_code = 1;
        } else if (r.action == "call-failed") {
            print_call_failed(o);
            effect.handled = true;
            effect.exit_code = 1;
        } else if (r.action == "fail-no-code") {
            effect.exit_code = print_plain_error(r.message);
            effect.handled = true;
        } else if (r.action == "silent") {
            // Prints nothing and leaves exit_code at its default.
            effect.handled = true;
        } else if (r.action == "garbage") {
            print_garbage();
            effect.handled = true;
        } else if (r.action == "endless") {
            // This action and the three below print nothing and do not set handled. They only
            // leave a note in the effect, and carrying it out is up to the caller.
            effect.endless = true;
        } else if (r.action == "hang") {
            effect.hang_seconds = r.seconds;
        } else if (r.action == "no-vmstate") {
            effect.omit_vmstate = true;
        } else if (r.action == "kill-caller") {
            effect.kill_caller = true;
        }
        // Stop at the rule that fired, so that later ones neither print a second error nor use up
        // a count.
        break;
    }
    return effect;
}
