#include "job/vbox_job.h"

#include <climits>
#include <cstdio>

#include "lib/fs/file_io.h"
#include "lib/log/log_msg.h"
#include "lib/text/error_codes.h"
#include "lib/text/text_stream.h"
#include "lib/util/checked_number.h"
#include "lib/xml/xml_reader.h"
#include "runtime/logical_names.h"

// The defaults are kept in clear() alone, so construction and a later reset cannot drift apart.
VBOX_JOB::VBOX_JOB() {
    clear();
}

VBOX_JOB::~VBOX_JOB() = default;

void VBOX_JOB::clear() {
    os_name.clear();
    fraction_done_filename.clear();
    completion_trigger_file.clear();
    temporary_exit_trigger_file.clear();
    memory_size_mb = 0;
    job_duration = 0;
    // Unlike the other numbers this one does not start at 0; it holds unless the file gives its
    // own value.
    minimum_checkpoint_interval = 600;
    enable_murv_dataformat = false;
    enable_isocontextualization = false;
    enable_cache_disk = false;
    enable_network = false;
    network_bridged_mode = false;
    enable_shared_directory = false;
    enable_floppyio = false;
    enable_remotedesktop = false;
    enable_gbac = false;
    enable_graphics_support = false;
    enable_vm_savestate_usage = false;
    disable_automatic_checkpoints = false;
    pf_guest_port = 0;
    pf_host_port = 0;
    port_forwards.clear();
    intermediate_upload_files.clear();
    // Type and model are read independently: a job file that changes only the type keeps the model
    // PIIX4, so it normally has to give both.
    vm_disk_controller_type = "ide";
    vm_disk_controller_model = "PIIX4";
}

int VBOX_JOB::parse() {
    char path[1024];
    resolve_file_name("vbox_job.xml", path, sizeof(path));
    FILE* f = fopen_retry(path, "r");
    // The message names the resolved path, which may differ from vbox_job.xml.
    if (!f) {
        log_msg("VBOX_JOB::parse(): can't open job file %s", path);
        return ERR_FOPEN;
    }
    TEXT_STREAM stream;
    stream.init_file(f);
    XML_READER xp(&stream);
    int retval = parse(xp);
    fclose(f);
    return retval;
}

// Single values are overwritten but list entries are appended, so a second parse into the same
// record adds its entries to those of the first.
int VBOX_JOB::parse(XML_READER& xp) {
    if (!xp.expect_root("vbox_job")) return ERR_XML_PARSE;
    while (!xp.next_tag()) {
        if (!xp.current_is_tag) {
            log_msg("VBOX_JOB::parse(): unexpected text %s", xp.current_tag);
            continue;
        }
        // The only way to succeed. Input that ends earlier leaves the loop with ERR_XML_PARSE, and
        // the values read so far stay in the record.
        if (xp.tag_equals("/vbox_job")) return 0;
        if (parse_value(xp)) continue;
        if (xp.tag_equals("port_forward")) {
            // A new rule for each block, so no port or count carries over from the block before.
            VBOX_PORT_FORWARD rule;
            if (rule.parse(xp) == 0) {
                add_port_forward(rule);
            } else if (!rule.host_port || !rule.guest_port) {
                // A rule without one of its ports would make every later VM
                // creation fail. A rule cut off by the end of input is
                // dropped too: the parse fails at the next item anyway.
                log_msg("VBOX_JOB::parse(): ignoring port forward rule without host or guest port");
            }
            // A rejected rule does not fail the job file; parsing goes on with the next item.
            continue;
        }
        log_msg("VBOX_JOB::parse(): unexpected text %s", xp.current_tag);
    }
    return ERR_XML_PARSE;
}

// The typed reads of the single values and list entries; true when one took
// the current tag.
bool VBOX_JOB::parse_value(XML_READER& xp) {
    if (xp.read_string("vm_disk_controller_type", vm_disk_controller_type)) return true;
    if (xp.read_string("vm_disk_controller_model", vm_disk_controller_model)) return true;
    if (xp.read_string("os_name", os_name)) return true;
    // The numbers go onto VBoxManage command lines and into the loop's
    // timing as whole ints.
    if (xp.read_double("memory_size_mb", memory_size_mb)) {
        memory_size_mb = checked_number("memory_size_mb", memory_size_mb, 0, INT_MAX, 0);
        return true;
    }
    if (xp.read_double("job_duration", job_duration)) {
        job_duration = checked_number("job_duration", job_duration, 0, MAX_INT_SECONDS, 0);
        return true;
    }
    if (xp.read_double("minimum_checkpoint_interval", minimum_checkpoint_interval)) {
        minimum_checkpoint_interval = checked_number(
            "minimum_checkpoint_interval", minimum_checkpoint_interval, 0, MAX_INT_SECONDS, 600);
        return true;
    }
    if (xp.read_string("fraction_done_filename", fraction_done_filename)) return true;
    if (xp.read_bool("enable_murv_dataformat", enable_murv_dataformat)) return true;
    if (xp.read_bool("enable_network", enable_network)) return true;
    if (xp.read_bool("network_bridged_mode", network_bridged_mode)) return true;
    if (xp.read_bool("enable_shared_directory", enable_shared_directory)) return true;
    if (xp.read_bool("enable_floppyio", enable_floppyio)) return true;
    if (xp.read_bool("enable_cache_disk", enable_cache_disk)) return true;
    if (xp.read_bool("enable_isocontextualization", enable_isocontextualization)) return true;
    if (xp.read_bool("enable_remotedesktop", enable_remotedesktop)) return true;
    if (xp.read_bool("enable_gbac", enable_gbac)) return true;
    if (xp.read_bool("enable_graphics_support", enable_graphics_support)) return true;
    if (xp.read_bool("enable_vm_savestate_usage", enable_vm_savestate_usage)) return true;
    if (xp.read_bool("disable_automatic_checkpoints", disable_automatic_checkpoints)) return true;
    if (xp.read_int("pf_guest_port", pf_guest_port)) {
        pf_guest_port = checked_int("pf_guest_port", pf_guest_port, 0, MAX_PORT, 0);
        return true;
    }
    if (xp.read_int("pf_host_port", pf_host_port)) {
        pf_host_port = checked_int("pf_host_port", pf_host_port, 0, MAX_PORT, 0);
        return true;
    }

    std::string s;
    if (xp.read_string("copy_to_shared", s)) {
        copy_to_shared.push_back(s);
        return true;
    }
    if (xp.read_string("trickle_trigger_file", s)) {
        trickle_trigger_files.push_back(s);
        return true;
    }
    if (xp.read_string("completion_trigger_file", completion_trigger_file)) return true;
    if (xp.read_string("temporary_exit_trigger_file", temporary_exit_trigger_file)) return true;
    if (xp.read_string("intermediate_upload_file", s)) {
        intermediate_upload_files.emplace_back(s);
        return true;
    }
    return false;
}

// nports N > 0 stands for N rules on consecutive ports. The ports stop at
// VBOX_MAX_PORT, which also bounds the count: a file asking for more ports
// than exist costs neither an integer overflow nor memory without end.
void VBOX_JOB::add_port_forward(const VBOX_PORT_FORWARD& rule) {
    // A count of 0 marks a rule for a single port, which is stored unchanged.
    if (rule.nports == 0) {
        port_forwards.push_back(rule);
        return;
    }
    // The wide counter makes the sums below long long, so a port near the int limit cannot
    // overflow. Host 8080, guest 80 and nports 3 give 8080 to 80, 8081 to 81 and 8082 to 82. A
    // negative count adds no rule.
    for (long long i = 0; i < rule.nports; i++) {
        long long host = rule.host_port + i;
        long long guest = rule.guest_port + i;
        // The first port is exempt, so a rule that starts above the limit is still stored once, as
        // it would be without a count. Starting at VBOX_MAX_PORT - 1 with nports 5 gives two
        // rules. The test on i itself ends the loop for ports that start far below 0 and would
        // take very long to reach the limit.
        if (i > 0 && (host > VBOX_MAX_PORT || guest > VBOX_MAX_PORT || i > VBOX_MAX_PORT)) break;
        // Counting up from a negative port passes 0, which no VM accepts.
        if (host == 0 || guest == 0) continue;
        // The copy carries over the other settings of the rule; only the ports and the count
        // differ.
        VBOX_PORT_FORWARD one = rule;
        one.host_port = static_cast<int>(host);
        one.guest_port = static_cast<int>(guest);
        // Marks the copy as a single-port rule, so that it does not stand for a range again.
        one.nports = 0;
        port_forwards.push_back(one);
    }
}
