/*
 * Judges a job file and collects errors and warnings with their line numbers in a JOB_CHECK.
 * check_job_text() scans the text into a tree, and a CHECKER holds each element against the
 * JOB_ELEMENTS table, then compares the settings that depend on each other. This also leaves the
 * OS name, the ISO and cache disk flags and the root line in the JOB_CHECK. check_job_media() and
 * check_job_os_type() read those, so they must run afterwards; what they find is appended and
 * stands in line order only after another sort_by_line().
 */
#include "driver/job_check.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>

#include "driver/shared_folder.h"
#include "lib/fs/file_info.h"

namespace {

// The kind picks the check in value() and decides whether an element may repeat: TEXT_LIST and
// RULE may, any other kind draws a warning from its second appearance on.
enum VALUE_KIND { TEXT, NUMBER, INTEGER, FLAG, TEXT_LIST, RULE };

// What the guest writes under shared/: such a name must stay inside it, and
// the folder must exist.
enum NAME_ROLE { NOT_A_NAME, SHARED_NAME };

// The role comes on top of the kind: a SHARED_NAME must stay inside shared/, and together()
// demands enable_shared_directory for it.
struct ELEMENT_RULE {
    const char* name;
    VALUE_KIND kind;
    NAME_ROLE role;
};

// A name not listed here is reported as an error, so an element the job reader learns must be
// added here too. The same names feed the "did you mean" suggestions. copy_to_shared is checked
// against the slot rather than shared/, hence its NOT_A_NAME; value() and together() handle it by
// its name.
const ELEMENT_RULE JOB_ELEMENTS[] = {
    {"os_name", TEXT, NOT_A_NAME},
    {"vm_disk_controller_type", TEXT, NOT_A_NAME},
    {"vm_disk_controller_model", TEXT, NOT_A_NAME},
    {"memory_size_mb", NUMBER, NOT_A_NAME},
    {"job_duration", NUMBER, NOT_A_NAME},
    {"minimum_checkpoint_interval", NUMBER, NOT_A_NAME},
    {"fraction_done_filename", TEXT, SHARED_NAME},
    {"enable_murv_dataformat", FLAG, NOT_A_NAME},
    {"enable_network", FLAG, NOT_A_NAME},
    {"network_bridged_mode", FLAG, NOT_A_NAME},
    {"enable_shared_directory", FLAG, NOT_A_NAME},
    {"enable_floppyio", FLAG, NOT_A_NAME},
    {"enable_cache_disk", FLAG, NOT_A_NAME},
    {"enable_isocontextualization", FLAG, NOT_A_NAME},
    {"enable_remotedesktop", FLAG, NOT_A_NAME},
    {"enable_gbac", FLAG, NOT_A_NAME},
    {"enable_graphics_support", FLAG, NOT_A_NAME},
    {"enable_vm_savestate_usage", FLAG, NOT_A_NAME},
    {"disable_automatic_checkpoints", FLAG, NOT_A_NAME},
    {"pf_guest_port", INTEGER, NOT_A_NAME},
    {"pf_host_port", INTEGER, NOT_A_NAME},
    {"port_forward", RULE, NOT_A_NAME},
    {"copy_to_shared", TEXT_LIST, NOT_A_NAME},
    {"trickle_trigger_file", TEXT_LIST, SHARED_NAME},
    {"intermediate_upload_file", TEXT_LIST, SHARED_NAME},
    {"completion_trigger_file", TEXT, SHARED_NAME},
    {"temporary_exit_trigger_file", TEXT, SHARED_NAME},
};

// host_port and guest_port are required in each rule, the other two are optional; port_forward()
// enforces this.
const char* const PORT_FORWARD_ELEMENTS[] = {"host_port", "guest_port", "is_remote", "nports"};

constexpr int HIGHEST_PORT = 65535;

// Controller models by the controller types that take them.
const char* const IDE_MODELS[] = {"PIIX3", "PIIX4", "ICH6"};
// Pairs of type and model. A type may have several rows, as scsi has, and suggestion() then joins
// their models with "or".
const char* const CONTROLLER_MODELS[][2] = {
    {"sata", "IntelAhci"},
    {"scsi", "LsiLogic"},
    {"scsi", "BusLogic"},
    {"sas", "LsiLogicSas"},
};

// Null for a name not in the table. The match is exact, upper and lower case included.
const ELEMENT_RULE* job_element(const std::string& name) {
    for (const ELEMENT_RULE& r : JOB_ELEMENTS) {
        if (name == r.name) return &r;
    }
    return nullptr;
}

std::vector<std::string> job_element_names() {
    std::vector<std::string> names;
    for (const ELEMENT_RULE& r : JOB_ELEMENTS) names.push_back(r.name);
    return names;
}

// Kept apart from type_of_model() because controller() also needs to know whether a model is an
// IDE one when the ISO is used. Case is ignored.
bool is_ide_model(const std::string& model) {
    for (const char* m : IDE_MODELS) {
        if (!strcasecmp(model.c_str(), m)) return true;
    }
    return false;
}

// The controller type that takes model; "" for a model not known here.
std::string type_of_model(const std::string& model) {
    if (is_ide_model(model)) return "ide";
    for (const auto& pair : CONTROLLER_MODELS) {
        if (!strcasecmp(model.c_str(), pair[1])) return pair[0];
    }
    return "";
}

// The number of letters to insert, delete or replace to turn a into b, worked out with a single
// row of the usual table. From "os" to "osx" the row starts as 0 1 2 3, becomes 1 0 1 2 after "o"
// and 2 1 0 1 after "s"; the last entry, 1, is the result.
size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++) row[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); j++) {
            size_t above = row[j];
            size_t substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
            // The value just overwritten in row[j] is the upper left neighbour of the next column,
            // so it has to be carried along.
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The job reader's number rules: a decimal text, nothing after it.
bool read_number(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // A value too large for a double becomes infinity and still counts as read, as do the words
    // inf and nan; number() turns them away with isfinite().
    value = strtod(text.c_str(), &end);
    return end && *end == '\0';
}

bool read_integer(const std::string& text, long& value) {
    // Without this test an empty text would pass as 0, since strtol then stops at the terminator
    // straight away.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol reports a value out of range through errno but never clears it, so an older error
    // would otherwise spoil a good number.
    errno = 0;
    // As the job reader takes them: 0x50 is 80, 010 is 8.
    value = strtol(text.c_str(), &end, 0);
    return end && *end == '\0' && errno == 0;
}

// Serves one document: the maps are filled as elements are met and never cleared. It points into
// the element tree and writes to the caller's JOB_CHECK, so both must outlive it and the tree must
// not change meanwhile.
class CHECKER {
  public:
    explicit CHECKER(JOB_CHECK& check) : check_(check) {}

    void run(const JOB_ELEMENT& root) {
        // Set before anything can return, because findings about something absent are reported on
        // this line.
        check_.root_line = root.line;
        if (root.name != "vbox_job") {
            error(root.line, "the root element is <" + root.name + ">; a job file's is <vbox_job>");
            return;
        }
        for (const JOB_ELEMENT& e : root.children) element(e);
        // Runs after the loop since elements may come in any order and a later one may replace an
        // earlier value.
        together();
    }

  private:
    void error(int line, const std::string& message) { add(line, true, message); }
    void warning(int line, const std::string& message) { add(line, false, message); }
    void add(int line, bool is_error, const std::string& message) {
        JOB_PROBLEM p;
        p.line = line;
        p.error = is_error;
        p.message = message;
        check_.problems.push_back(p);
    }

    // Settles whether the element is known, whether it repeats and whether it has the right shape,
    // and only then has its value checked. An element that fails on shape gets no second finding
    // from value().
    void element(const JOB_ELEMENT& e) {
        const ELEMENT_RULE* rule = job_element(e.name);
        if (!rule) {
            unknown(e, job_element_names(), "vbox_job");
            return;
        }
        if (rule->kind != TEXT_LIST && rule->kind != RULE) {
            auto seen = first_line_.find(e.name);
            if (seen != first_line_.end()) {
                warning(e.line, e.name + " is given again (first on line " +
                                    std::to_string(seen->second) + "); this value is used");
            }
        }
        // Comes after the repeat test, or each element would count as a repeat of itself. emplace
        // keeps the line of the first appearance, while last_ below is overwritten so that the
        // last value counts.
        first_line_.emplace(e.name, e.line);
        // Recorded even if the value proves wrong, so that together() does not also call a bad
        // memory_size_mb missing.
        last_[e.name] = &e;
        if (rule->kind == RULE) {
            port_forward(e);
            return;
        }
        if (!e.children.empty()) {
            error(e.children[0].line,
                  "<" + e.name + "> takes a value, not an element <" + e.children[0].name + ">");
            return;
        }
        value(*rule, e);
    }

    // Used for both levels, the job's own elements and the parts of a port_forward; known is the
    // list of names valid at that level.
    void unknown(const JOB_ELEMENT& e, const std::vector<std::string>& known, const char* parent) {
        std::string near = nearest_name(e.name, known);
        std::string message = "unknown element <" + e.name + "> in <" + parent + ">";
        if (!near.empty()) message += "; did you mean " + near + "?";
        error(e.line, message);
    }

    void value(const ELEMENT_RULE& rule, const JOB_ELEMENT& e) {
        switch (rule.kind) {
            case NUMBER:
                number(e);
                break;
            case INTEGER:
                // The text completes the message in port() by telling what the default 0 stands
                // for: no web application for the guest port, a chosen port for the host port.
                port(e, e.name == "pf_guest_port" ? "0, no web application, " : "0, chosen, ");
                break;
            case FLAG:
                flag(e);
                break;
            case TEXT:
            case TEXT_LIST:
                if (rule.role == SHARED_NAME) shared_name(e);
                if (e.name == "copy_to_shared" && !is_contained_name(e.text)) {
                    error(e.line, "copy_to_shared '" + e.text + "' is not a name inside the slot");
                }
                // Kept for check_job_os_type(), which compares it with the types VirtualBox lists.
                // A repeated os_name overwrites the earlier one, like any repeated value.
                if (e.name == "os_name") {
                    check_.os_name = e.text;
                    check_.os_name_line = e.line;
                }
                break;
            // Not reached: element() sends a RULE to port_forward() and returns. The case
            // completes the switch.
            case RULE:
                break;
        }
    }

    // Accepts 0 to 2147483647, fractions included, but no 0 for memory_size_mb. The tests go from
    // unreadable to out of range, so a value gets one finding at most.
    void number(const JOB_ELEMENT& e) {
        double x = 0;
        if (!read_number(e.text, x) || !std::isfinite(x)) {
            error(e.line, e.name + " '" + e.text + "' is not a number");
        } else if (x < 0) {
            error(e.line, e.name + " " + e.text + " is negative");
        } else if (x > INT_MAX) {
            error(e.line, e.name + " " + e.text + " is beyond 2147483647");
        } else if (e.name == "memory_size_mb" && x == 0) {
            error(e.line, "memory_size_mb 0: the VM would have no memory");
        }
    }

    // Unlike rule_port(), this lets 0 through, because for pf_guest_port and pf_host_port it means
    // the default.
    void port(const JOB_ELEMENT& e, const char* zero_meaning) {
        long x = 0;
        if (!read_integer(e.text, x)) {
            error(e.line, e.name + " '" + e.text + "' is not a whole number");
        } else if (x < 0 || x > HIGHEST_PORT) {
            error(e.line, e.name + " " + e.text + " is not a port (1 to 65535; " + zero_meaning +
                              "is the default)");
        }
    }

    // Tells apart the two empty spellings: <x/> sets the flag, while <x></x> leaves it off and
    // earns a warning. Any whole number passes, and is_set() takes all but 0 as on.
    void flag(const JOB_ELEMENT& e) {
        long x = 0;
        if (e.text.empty() && !e.empty_tag) {
            warning(e.line, "<" + e.name + "></" + e.name + "> leaves " + e.name + " off: write <" +
                                e.name + "/> to set it");
        } else if (!e.text.empty() && !read_integer(e.text, x)) {
            error(e.line, e.name + " '" + e.text + "' is not a flag: write <" + e.name +
                              "/> to set it, or 0 or 1");
        }
    }

    void shared_name(const JOB_ELEMENT& e) {
        if (!is_contained_name(e.text)) {
            error(e.line, e.name + " '" + e.text +
                              "' is not a name inside shared/: the guest can never write it there");
        }
    }

    // Checks the parts one by one first, then the ports together with nports, which needs a valid
    // host port to be judged in full.
    void port_forward(const JOB_ELEMENT& e) {
        std::map<std::string, const JOB_ELEMENT*> parts;
        for (const JOB_ELEMENT& part : e.children) {
            std::vector<std::string> known(std::begin(PORT_FORWARD_ELEMENTS),
                                           std::end(PORT_FORWARD_ELEMENTS));
            if (std::find(known.begin(), known.end(), part.name) == known.end()) {
                unknown(part, known, "port_forward");
                continue;
            }
            // A part given twice leaves its last appearance here, and that is the one whose port
            // or count is checked below.
            parts[part.name] = &part;
            if (!part.children.empty()) {
                error(part.line, "<" + part.name + "> takes a value, not an element");
            } else if (part.name == "is_remote") {
                flag(part);
            }
        }
        long host = rule_port(e, parts, "host_port");
        rule_port(e, parts, "guest_port");
        auto nports = parts.find("nports");
        if (nports != parts.end()) {
            long n = 0;
            const JOB_ELEMENT& p = *nports->second;
            if (!read_integer(p.text, n)) {
                error(p.line, "nports '" + p.text + "' is not a whole number");
            } else if (n < 0) {
                // A rule takes nports host ports in a row. From host port 65530, 6 of them end at
                // 65535 and pass, while 7 would end at 65536. With a missing or bad host port,
                // host is 0 and the range is not judged, since that error has been reported
                // already.
                error(p.line, "nports " + p.text + " is negative: the rule would forward no port");
            } else if (host > 0 && host + n - 1 > HIGHEST_PORT) {
                error(p.line, "nports " + p.text + " from host port " + std::to_string(host) +
                                  " goes past port 65535");
            }
        }
    }

    // The port of a rule's part; 0 when missing or not a port.
    long rule_port(const JOB_ELEMENT& rule, const std::map<std::string, const JOB_ELEMENT*>& parts,
                   const std::string& name) {
        auto it = parts.find(name);
        if (it == parts.end()) {
            error(rule.line, "port_forward without " + name);
            return 0;
        }
        long x = 0;
        const JOB_ELEMENT& p = *it->second;
        // 0 is no port here: a rule has no default to fall back on.
        if (!read_integer(p.text, x) || x < 1 || x > HIGHEST_PORT) {
            error(p.line, name + " '" + p.text + "' is not a port (1 to 65535)");
            return 0;
        }
        return x;
    }

    // The same reading as flag(): on when written as <x/> or as a whole number other than 0, off
    // when absent, empty or unreadable. With repeats the last one decides.
    bool is_set(const char* name) const {
        auto it = last_.find(name);
        if (it == last_.end()) return false;
        long x = 0;
        return it->second->empty_tag || (read_integer(it->second->text, x) && x != 0);
    }

    // Falls back to the root's line, so that a finding about an absent element still has a place.
    int line_of(const char* name) const {
        auto it = last_.find(name);
        return it == last_.end() ? check_.root_line : it->second->line;
    }

    // The fallback applies only to an absent element; one that is present but empty gives "".
    std::string text_of(const char* name, const char* fallback) const {
        auto it = last_.find(name);
        return it == last_.end() ? fallback : it->second->text;
    }

    // Settings that only work together, and the ones a job cannot go
    // without.
    void together() {
        check_.iso_contextualization = is_set("enable_isocontextualization");
        check_.cache_disk = is_set("enable_cache_disk");
        if (!last_.count("os_name") || text_of("os_name", "").empty()) {
            error(line_of("os_name"), "no os_name: VirtualBox needs the guest's OS type");
        }
        // Only absence is caught here; a zero or an unreadable value was reported by number().
        if (!last_.count("memory_size_mb")) {
            error(check_.root_line, "no memory_size_mb: the VM would have no memory");
        }
        controller();
        if (check_.cache_disk && !check_.iso_contextualization) {
            warning(line_of("enable_cache_disk"),
                    "enable_cache_disk does nothing without enable_isocontextualization");
        }
        if (is_set("enable_murv_dataformat") && !is_set("enable_floppyio")) {
            warning(line_of("enable_murv_dataformat"),
                    "enable_murv_dataformat shapes the floppy's init data, but enable_floppyio is "
                    "not set");
        }
        if (is_set("network_bridged_mode") && !is_set("enable_network")) {
            warning(line_of("network_bridged_mode"),
                    "network_bridged_mode does nothing without enable_network");
        }
        // Reports each such name once, on its first line, even if the element is repeated.
        // copy_to_shared gives a warning, the files exchanged with the guest an error.
        if (!is_set("enable_shared_directory")) {
            for (const auto& entry : first_line_) {
                const ELEMENT_RULE* rule = job_element(entry.first);
                bool copied = entry.first == "copy_to_shared";
                if (!rule || (rule->role != SHARED_NAME && !copied)) continue;
                add(entry.second, !copied,
                    entry.first + " needs enable_shared_directory: without it there is no shared/");
            }
        }
    }

    void controller() {
        // Stand in for what the job leaves out. They match each other, so a job that names neither
        // passes, while one that gives only the type sata is told that it does not take PIIX4.
        std::string type = text_of("vm_disk_controller_type", "ide");
        std::string model = text_of("vm_disk_controller_model", "PIIX4");
        // Creation itself moves the default controller to SATA for an ISO;
        // any other IDE model leaves too few ports for its three drives.
        if (check_.iso_contextualization && model == "PIIX4") return;
        if (check_.iso_contextualization && is_ide_model(model)) {
            error(line_of("vm_disk_controller_model"),
                  "enable_isocontextualization needs three drives, more than the IDE model " +
                      model + " has; give sata and IntelAhci, or the model PIIX4");
            return;
        }
        std::string wanted = type_of_model(model);
        if (wanted.empty()) {
            // A warning rather than an error: the tables here are short, and a model outside them
            // is not proof of a mistake.
            warning(line_of("vm_disk_controller_model"),
                    "vm_disk_controller_model " + model + " is not a model this check knows");
            return;
        }
        if (strcasecmp(wanted.c_str(), type.c_str()) != 0) {
            // Points at the model if the job gives one, otherwise at the type. One of the two must
            // be there, as the defaults alone agree.
            int line = last_.count("vm_disk_controller_model") ? line_of("vm_disk_controller_model")
                                                               : line_of("vm_disk_controller_type");
            error(line, "vm_disk_controller_type " + type + " does not take the model " + model +
                            ", a model of " + wanted + " controllers; " + suggestion(type));
        }
    }

    // The models to offer for a type: sata gives "sata takes IntelAhci", scsi gives "scsi takes
    // LsiLogic or BusLogic". For a type in neither table it refers to VBoxManage.
    static std::string suggestion(const std::string& type) {
        if (!strcasecmp(type.c_str(), "ide")) return "ide takes PIIX3, PIIX4 or ICH6";
        std::string models;
        for (const auto& pair : CONTROLLER_MODELS) {
            if (strcasecmp(type.c_str(), pair[0]) != 0) continue;
            if (!models.empty()) models += " or ";
            models += pair[1];
        }
        if (models.empty()) return "see VBoxManage storagectl for the type's models";
        return type + " takes " + models;
    }

    JOB_CHECK& check_;
    // First appearance of each known element, for the repeat warning and the shared/ findings.
    std::map<std::string, int> first_line_;
    // Last appearance of each known element, the one whose value counts; points into the tree
    // given to run().
    std::map<std::string, const JOB_ELEMENT*> last_;
};

// Tries vm_image_1.vdi to vm_image_99.vdi and stops at the first one there; higher numbers are not
// looked for.
bool has_numbered_image(const std::string& folder) {
    for (int n = 1; n < 100; n++) {
        if (file_exists((folder + "/vm_image_" + std::to_string(n) + ".vdi").c_str())) return true;
    }
    return false;
}

}  // namespace

int JOB_CHECK::errors() const {
    return static_cast<int>(std::count_if(problems.begin(), problems.end(),
                                          [](const JOB_PROBLEM& p) { return p.error; }));
}

// Counted as the rest, so errors and warnings always add up to the number of problems.
int JOB_CHECK::warnings() const {
    return static_cast<int>(problems.size()) - errors();
}

std::string problem_line(const JOB_PROBLEM& p) {
    return "vbox_job.xml:" + std::to_string(p.line) + (p.error ? ": error: " : ": warning: ") +
           p.message;
}

// The known name with the smallest edit distance, the first one on a tie, or "" when none is near
// enough. Up to 3 edits are allowed, and at most one for every 3 letters of name, though one edit
// is always accepted. memory_size is 3 edits from memory_size_mb and has 11 letters: 9 is not
// above 11, so it is suggested. With no known names the distance stays at SIZE_MAX and the result
// is "".
std::string nearest_name(const std::string& name, const std::vector<std::string>& known) {
    std::string best;
    size_t best_distance = SIZE_MAX;
    for (const std::string& k : known) {
        size_t d = edit_distance(name, k);
        if (d < best_distance) {
            best = k;
            best_distance = d;
        }
    }
    // A few letters wrong, and fewer than a third of the name.
    if (best_distance > 3 || best_distance * 3 > std::max(name.size(), size_t(3))) return "";
    return best;
}

JOB_CHECK check_job_text(const std::string& text) {
    JOB_CHECK check;
    JOB_ELEMENT root;
    // A text that cannot be scanned gives only the scanner's findings; no element is judged, and
    // the OS name and the flags keep their initial values.
    if (!scan_job_file(text, root, check.problems)) return check;
    CHECKER(check).run(root);
    sort_by_line(check);
    return check;
}

void sort_by_line(JOB_CHECK& check) {
    // Stable, so that findings on the same line stay in the order they were made.
    std::stable_sort(check.problems.begin(), check.problems.end(),
                     [](const JOB_PROBLEM& a, const JOB_PROBLEM& b) { return a.line < b.line; });
}

// Looks for the disk files the job needs in folder. With the ISO these are the ISO and, if
// enabled, the cache disk, and image_name is not looked at; otherwise it is the disk image alone.
void check_job_media(const std::string& folder, const std::string& image_name, JOB_CHECK& check) {
    auto missing = [&](const std::string& name, const std::string& why, bool is_error) {
        if (file_exists((folder + "/" + name).c_str())) return;
        JOB_PROBLEM p;
        // A missing file belongs to no single element, so it is reported on the root's line.
        p.line = check.root_line;
        p.error = is_error;
        p.message = name + " is missing " + (folder == "." ? "here" : "in " + folder) + ": " + why;
        check.problems.push_back(p);
    };
    if (check.iso_contextualization) {
        missing("vm_isocontext.iso", "the ISO image the VM boots with enable_isocontextualization",
                true);
        if (check.cache_disk) missing("vm_cache.vdi", "the cache disk of enable_cache_disk", true);
        return;
    }
    // With the default name missing but a numbered image there, the job can still run with
    // --vmimage, so the finding drops to a warning.
    bool numbered_only = image_name == "vm_image.vdi" && has_numbered_image(folder);
    missing(image_name,
            numbered_only ? "the job's disk image (vm_image_N.vdi is there: run with --vmimage N)"
                          : "the job's disk image",
            !numbered_only);
}

void check_job_os_type(const std::vector<std::string>& os_types, JOB_CHECK& check) {
    // Without a list there is nothing to compare with, and an empty os_name has been reported by
    // together().
    if (os_types.empty() || check.os_name.empty()) return;
    if (std::find(os_types.begin(), os_types.end(), check.os_name) != os_types.end()) return;
    JOB_PROBLEM p;
    p.line = check.os_name_line;
    p.message = "os_name " + check.os_name + " is not a guest OS type of this VirtualBox";
    std::string near = nearest_name(check.os_name, os_types);
    if (!near.empty()) p.message += "; did you mean " + near + "?";
    check.problems.push_back(p);
}
