// The job as it will run, one setting a line, for the job check.
#include <cstdio>

#include "driver/job_check.h"
#include "job/vbox_job.h"

namespace {

// %g drops trailing zeros and keeps six significant digits: 3600 prints as 3600, while 1234567
// prints as 1.23457e+06.
std::string number(double x) {
    char buf[64];
    snprintf(buf, sizeof(buf), "%g", x);
    return buf;
}

// Joins the list with ", " and shows an empty one as "(none)", so a setting without values still
// has a readable line.
std::string names(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& name : list) out += (out.empty() ? "" : ", ") + name;
    return out.empty() ? "(none)" : out;
}

std::string text(const std::string& s) {
    return s.empty() ? "(none)" : s;
}

}  // namespace

// Prints from the parsed job and not from the file's text, so a setting the file leaves out
// appears with the value the job holds for it. The order of the calls is the order of the printed
// lines.
std::vector<std::string> effective_job_lines(const VBOX_JOB& job) {
    std::vector<std::string> lines;
    auto add = [&](const char* name, const std::string& value) {
        lines.push_back(std::string(name) + " = " + value);
    };
    auto flag = [&](const char* name, bool value) { add(name, value ? "yes" : "no"); };
    add("os_name", text(job.os_name));
    add("memory_size_mb", number(job.memory_size_mb));
    add("vm_disk_controller_type", job.vm_disk_controller_type);
    add("vm_disk_controller_model", job.vm_disk_controller_model);
    // A duration of 0 or less counts as no limit set and prints "(none)"; 3600 prints as "3600 s".
    add("job_duration", job.job_duration > 0 ? number(job.job_duration) + " s" : "(none)");
    add("minimum_checkpoint_interval", number(job.minimum_checkpoint_interval) + " s");
    flag("enable_network", job.enable_network);
    flag("network_bridged_mode", job.network_bridged_mode);
    flag("enable_shared_directory", job.enable_shared_directory);
    flag("enable_floppyio", job.enable_floppyio);
    flag("enable_murv_dataformat", job.enable_murv_dataformat);
    flag("enable_isocontextualization", job.enable_isocontextualization);
    flag("enable_cache_disk", job.enable_cache_disk);
    flag("enable_remotedesktop", job.enable_remotedesktop);
    flag("enable_graphics_support", job.enable_graphics_support);
    flag("enable_vm_savestate_usage", job.enable_vm_savestate_usage);
    flag("disable_automatic_checkpoints", job.disable_automatic_checkpoints);
    flag("enable_gbac", job.enable_gbac);
    add("pf_guest_port", job.pf_guest_port ? std::to_string(job.pf_guest_port) : "(none)");
    // 0 means that the job names no host port. It is shown as "(chosen)", unlike a guest port of
    // 0, which is shown as "(none)".
    add("pf_host_port", job.pf_host_port ? std::to_string(job.pf_host_port) : "(chosen)");
    std::vector<std::string> rules;
    for (const VBOX_PORT_FORWARD& r : job.port_forwards) {
        // Host port first: a rule from 5000 to 80 prints as "5000->80", with " (remote)" added
        // when is_remote is set.
        rules.push_back(std::to_string(r.host_port) + "->" + std::to_string(r.guest_port) +
                        (r.is_remote ? " (remote)" : ""));
    }
    add("port_forward", names(rules));
    add("copy_to_shared", names(job.copy_to_shared));
    add("trickle_trigger_file", names(job.trickle_trigger_files));
    std::vector<std::string> uploads;
    for (const VBOX_INTERMEDIATE_UPLOAD& u : job.intermediate_upload_files) {
        // Just the file name of an upload is listed; names() then joins them like the other lists.
        uploads.push_back(u.file_name);
    }
    add("intermediate_upload_file", names(uploads));
    add("completion_trigger_file", text(job.completion_trigger_file));
    add("temporary_exit_trigger_file", text(job.temporary_exit_trigger_file));
    add("fraction_done_filename", text(job.fraction_done_filename));
    return lines;
}
